#!/usr/bin/env bash
# Side by side with every peer unpacker installed (bsdtar, 7zz, jlha, lhasa, unar) on the same
# coded data, and with plain zlib for Deflate. Each run extracts into a fresh directory; runs
# alternate between the tools, and each tool's median wall time counts. Prints MB/s per tool and
# the ratio of quern's time to the fastest peer's (below 1: quern is faster).
#
#   work            what quern extracts                what the peers extract
#   LHA -lhN-       one LHA archive: three parts of mixed data, -lh5-/-lh6-/-lh7- and -lh0- by
#                   jlha, -lh4- by its library (bench/MakeLzh.java), -lh1- by the tests' encoder
#   BH 1 / BH 3     a BH archive whose entries carry    the -lh5- / -lh6- LHA archive of the
#                   the same packed bytes                same data
#   BH 8 Deflate    a BH archive made by `quern a`     zlib inflating, CRC-checking and writing
#                                                       the same streams in 32 KiB blocks
#   small files     5,000 files of 200 B to 6 KB in 50 folders, -lh5- by jlha
#
#   bench/compare-peers.sh [MB_PER_PART] [RUNS]     (the small files: five times RUNS runs)
set -euo pipefail
cd "$(dirname "$0")/.."
mb="${1:-22}"
runs="${2:-5}"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUERN_BENCH=ON >/dev/null
cmake --build build --target quern-cli quern_bench >/dev/null
root="$PWD"
quern="$root/build/quern"
bench="$root/build/bench/quern_bench"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src" "$work/tree"
for i in 1 2 3; do "$bench" mixed "$mb" "$work/src/part$i.bin" "$i"; done
"$bench" tree "$work/tree" 5000 50
parts=(part1.bin part2.bin part3.bin)

peers=()
for p in bsdtar 7zz jlha lhasa unar; do command -v "$p" >/dev/null && peers+=("$p"); done

# Extracts archive $2 with tool $1 into the fresh directory $3.
extract() {
  local tool="$1" archive="$2" out="$3"
  case "$tool" in
    quern) "$quern" x -q "$archive" -d "$out" ;;
    bsdtar) bsdtar -xf "$archive" -C "$out" ;;
    7zz) 7zz x -y -bso0 -bsp0 -o"$out" "$archive" ;;
    jlha) (cd "$out" && jlha xqf "$archive") ;;
    lhasa) lhasa xqfw="$out" "$archive" ;;
    unar) unar -q -f -D -o "$out" "$archive" ;;
    zlib) "$bench" zlib-baseline "$archive" "$out" ;;
  esac >/dev/null 2>&1
}

seconds() { date +%s.%N; }
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

printf '%-16s %6s' work MB
for t in quern "${peers[@]}" zlib; do printf ' %8s' "$t"; done
printf '   %-8s %6s %6s\n' fastest ratio goal
printf '%-16s %6s' '' ''
for t in quern "${peers[@]}" zlib; do printf ' %8s' 'MB/s'; done
printf '\n'

# One row: label, goal, the archive quern extracts, the archive the others extract, the tree the
# output must equal, then the tools beside quern.
row() {
  local label="$1" goal="$2" ours="$3" theirs="$4" expected="$5"
  shift 5
  local tools=(quern "$@")
  local bytes
  bytes=$(du -sb --apparent-size "$expected" | cut -f1)
  declare -A times=() good=()
  for t in "${tools[@]}"; do
    local a="$theirs"
    [ "$t" = quern ] && a="$ours"
    rm -rf "$work/out" && mkdir "$work/out"
    good[$t]=0
    if extract "$t" "$a" "$work/out" && diff -rq "$expected" "$work/out" >/dev/null 2>&1; then
      good[$t]=1
    fi
  done
  if [ "${good[quern]}" != 1 ]; then
    echo "quern's output differs for $label" >&2
    exit 1
  fi
  for _ in $(seq "${ROW_RUNS:-$runs}"); do
    for t in "${tools[@]}"; do
      [ "${good[$t]}" = 1 ] || continue
      local a="$theirs"
      [ "$t" = quern ] && a="$ours"
      rm -rf "$work/out" && mkdir "$work/out"
      local start end
      start=$(seconds)
      extract "$t" "$a" "$work/out" || true
      end=$(seconds)
      times[$t]="${times[$t]:-} $(echo "$end - $start" | bc -l)"
    done
  done
  local fastest="" best=""
  declare -A med=()
  for t in "${tools[@]}"; do
    [ "${good[$t]}" = 1 ] || continue
    med[$t]=$(echo "${times[$t]}" | tr ' ' '\n' | grep . | median)
    if [ "$t" != quern ] && { [ -z "$best" ] || [ "$(echo "${med[$t]} < $best" | bc -l)" = 1 ]; }; then
      best="${med[$t]}"
      fastest="$t"
    fi
  done
  printf '%-16s %6.1f' "$label" "$(echo "$bytes / 1000000" | bc -l)"
  for t in quern "${peers[@]}" zlib; do
    if [ -n "${med[$t]:-}" ]; then
      printf ' %8.1f' "$(echo "$bytes / 1000000 / ${med[$t]}" | bc -l)"
    elif [ -n "${good[$t]:-}" ]; then
      printf ' %8s' fails
    else
      printf ' %8s' -
    fi
  done
  if [ -n "$best" ]; then
    printf '   %-8s %6.2f %6s\n' "$fastest" "$(echo "${med[quern]} / $best" | bc -l)" "$goal"
  else
    printf '   %-8s %6s %6s\n' - - "$goal"
  fi
}

lha() {  # method, archive: the three parts packed with that method
  local method="$1" archive="$2"
  case "$method" in
    lh0) (cd "$work/src" && jlha a2zq "$archive" "${parts[@]}") ;;
    lh1) (cd "$work/src" && "$bench" lh1-lzh "$archive" "${parts[@]}") ;;
    lh3 | lh4 | lzs | lz5) (cd "$work/src" && java -cp /usr/share/java/jlha.jar "$root/bench/MakeLzh.java" \
      "-$method-" "$archive" "${parts[@]}") ;;
    *) (cd "$work/src" && jlha "a2o${method#lh}q" "$archive" "${parts[@]}") ;;
  esac >/dev/null
}

for method in lh5 lh6 lh7 lh4 lh1 lh0; do
  lha "$method" "$work/$method.lzh"
  row "LHA -$method-" 0.50 "$work/$method.lzh" "$work/$method.lzh" "$work/src" "${peers[@]}"
done
for method in lh5 lh6; do
  "$bench" bh-from-lha "$work/$method.lzh" "$work/src" "$work/$method.bh"
  label=$([ "$method" = lh5 ] && echo "BH 1 (-lh5-)" || echo "BH 3 (-lh6-)")
  row "$label" 0.50 "$work/$method.bh" "$work/$method.lzh" "$work/src" "${peers[@]}"
done
(cd "$work/src" && "$quern" a -m deflate "$work/deflate.bh" "${parts[@]}")
if "$bench" zlib-baseline "$work/deflate.bh" "$work/out-probe" >/dev/null 2>&1; then
  row "BH 8 (Deflate)" 0.67 "$work/deflate.bh" "$work/deflate.bh" "$work/src" zlib
else
  echo "BH 8 (Deflate): this quern_bench has no zlib baseline" >&2
fi
(cd "$work/tree" && jlha a2o5q "$work/small.lzh" folder* >/dev/null)
# A run here takes a tenth of a second, where a moment's load on the machine weighs more: five
# times the runs steady the medians.
ROW_RUNS=$((runs * 5)) row "5000 small files" 0.50 "$work/small.lzh" "$work/small.lzh" "$work/tree" \
  "${peers[@]}"

# Methods of other LHA packers, beside the same peers (a peer that cannot read one shows
# "fails"). -lhx- is -lh7-'s coding over a larger window, so jlha's -lh7- stream of the parts
# joined into one file, under the -lhx- id (a level-0 header, its checksum mended), is -lhx-
# data. -lh2- comes from the tests' encoder (jlha's is read by no other decoder), -lh3- from
# jlha's library. Their goal: at least as fast as the fastest peer that reads them.
mkdir -p "$work/one"
cat "${parts[@]/#/$work/src/}" >"$work/one/all.bin"
(cd "$work/one" && jlha a0o7q "$work/lhx.lzh" all.bin >/dev/null)
sum=$(od -An -tu1 -j1 -N1 "$work/lhx.lzh")
printf "$(printf '\\%03o' $(((sum + 0x78 - 0x37) & 255)))" |
  dd of="$work/lhx.lzh" bs=1 seek=1 conv=notrunc status=none
printf 'x' | dd of="$work/lhx.lzh" bs=1 seek=5 conv=notrunc status=none
row "LHA -lhx-" 1.00 "$work/lhx.lzh" "$work/lhx.lzh" "$work/one" "${peers[@]}"
(cd "$work/src" && "$bench" lh2-lzh "$work/lh2.lzh" "${parts[@]}")
row "LHA -lh2-" 1.00 "$work/lh2.lzh" "$work/lh2.lzh" "$work/src" "${peers[@]}"
lha lh3 "$work/lh3.lzh"
row "LHA -lh3-" 1.00 "$work/lh3.lzh" "$work/lh3.lzh" "$work/src" "${peers[@]}"
# LArc's methods, packed by jlha's library.
for method in lzs lz5; do
  lha "$method" "$work/$method.lzh"
  row "LArc -$method-" 1.00 "$work/$method.lzh" "$work/$method.lzh" "$work/src" "${peers[@]}"
  rm -f "$work/$method.lzh"
done

# PMarc -pm1- and -pm2-, beside lhasa alone. Nothing in Debian writes PMarc, so the archive is
# made of the peer corpus's own PMarc entries, their headers and packed data copied over and
# over, each copy's names put in a folder of its own (c00\ ...) and in lower case as lhasa writes
# level-0 names: the 32 -pm1- entries of generated/pm1/pm1.pma (32 KiB each) 64 times, the
# -pm2- text of pmarc2/long.pma (1.2 MB) 50 times. lhasa's extraction is the expected tree.
pmarc() {  # source archive, copies, target archive
  python3 - "$@" <<'PY'
import sys
source, copies, target = sys.argv[1], int(sys.argv[2]), sys.argv[3]
data = open(source, "rb").read()
entries, at = [], 0
# Level-0 headers: header size, checksum, method, packed size at 7, name length at 21, name;
# a 0 byte or CP/M's 0x1A padding ends the chain.
while at + 22 <= len(data) and data[at] not in (0, 0x1A):
    size = data[at]
    span = 2 + size + int.from_bytes(data[at + 7:at + 11], "little")
    entries.append(data[at:at + span])
    at += span
with open(target, "wb") as out:
    for copy in range(copies):
        for e in entries:
            size, name_length = e[0], e[21]
            name = b"c%02d\\" % copy + e[22:22 + name_length].lower()
            header = bytearray(e[2:21]) + bytes([len(name)]) + name + e[22 + name_length:2 + size]
            out.write(bytes([len(header), sum(header) & 0xFF]) + header + e[2 + size:])
    out.write(b"\0")
PY
}
corpus="$root/tests/data/lha-peer/archives"
for method in pm1 pm2; do
  case "$method" in
    pm1) pmarc "$corpus/generated/pm1/pm1.pma" 64 "$work/$method.pma" ;;
    pm2) pmarc "$corpus/pmarc2/long.pma" 50 "$work/$method.pma" ;;
  esac
  rm -rf "$work/pma-expected" && mkdir "$work/pma-expected"
  extract lhasa "$work/$method.pma" "$work/pma-expected"
  row "PMarc -$method-" 1.00 "$work/$method.pma" "$work/$method.pma" "$work/pma-expected" lhasa
  rm -f "$work/$method.pma"
done
