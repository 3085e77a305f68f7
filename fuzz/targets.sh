# The fuzz targets and the signature dictionary each one is given (sourced by run.sh and
# campaign.sh).
targets="identify unbh mask inflate lzh pe ziplocator lha lha_lh1 lha_lzs lha_lz5 lha_lh2 lha_lh3 lha_pm1 lha_pm2 reader bh_names lzh_encode settings"

# libFuzzer's option for a target's dictionary, if its input is a format with signatures.
dict_for() {
  case "$1" in
    identify | ziplocator | pe | reader) echo "-dict=fuzz/dict/archives.dict" ;;
    unbh) echo "-dict=fuzz/dict/bh.dict" ;;
    lha) echo "-dict=fuzz/dict/lha.dict" ;;
    mask) echo "-dict=fuzz/dict/mask.dict" ;;
  esac
}
