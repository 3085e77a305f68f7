#!/usr/bin/env bash
# Size and time of the LHA archives quern writes, beside jlha (the only other LHA writer on
# Debian), gzip -6 and libdeflate-gzip -6 and -12, on a mix of text, programs, tables and random
# bytes and on a tree of many small text files. Each run writes into a fresh directory; a
# tool's median time over the runs counts. quern's peak memory is shown as well.
#
#   bench/compare-writers.sh [MB] [RUNS]     default 64 MB, 3 runs
set -euo pipefail
cd "$(dirname "$0")/.."
mb="${1:-64}"
runs="${2:-3}"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUERN_BENCH=ON >/dev/null
cmake --build build --target quern-cli quern_bench >/dev/null
quern="$PWD/build/quern"
bench="$PWD/build/bench/quern_bench"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/mix" "$work/tree"
"$bench" mixed "$mb" "$work/mix/mix.bin" 1
"$bench" tree "$work/tree" 5000 50

seconds() { date +%s.%N; }
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# The ratios below the table compare sizes and times with jlha's archive of the same method and
# quern's default -lh5- time with libdeflate-gzip -6.

# Writes input $2 (a directory's contents) with tool $1 into the fresh directory $3; prints the
# bytes written.
write() {
  local tool="$1" input="$2" out="$3"
  case "$tool" in
    quern-lh5) (cd "$input" && "$quern" a -m lh5 "$out/a.lzh" .) ;;
    quern-lh7) (cd "$input" && "$quern" a -m lh7 "$out/a.lzh" .) ;;
    quern-lh5-9) (cd "$input" && "$quern" a -m lh5 --level 9 "$out/a.lzh" .) ;;
    quern-lh7-9) (cd "$input" && "$quern" a -m lh7 --level 9 "$out/a.lzh" .) ;;
    jlha-lh5) (cd "$input" && jlha cqo5 "$out/a.lzh" .) ;;
    jlha-lh7) (cd "$input" && jlha cqo7 "$out/a.lzh" .) ;;
    gzip-6) tar -C "$input" -cf - . | gzip -6 >"$out/a.gz" ;;
    libdeflate-6) tar -C "$input" -cf - . | libdeflate-gzip -6 -c >"$out/a.gz" ;;
    libdeflate-12) tar -C "$input" -cf - . | libdeflate-gzip -12 -c >"$out/a.gz" ;;
  esac >/dev/null 2>&1
  du -cb "$out" | tail -1 | cut -f1
}

tools=(quern-lh5 quern-lh7 quern-lh5-9 quern-lh7-9)
command -v jlha >/dev/null && tools+=(jlha-lh5 jlha-lh7)
tools+=(gzip-6)
command -v libdeflate-gzip >/dev/null && tools+=(libdeflate-6 libdeflate-12)

for input in mix tree; do
  echo "== $input ($(du -sb "$work/$input" | cut -f1) bytes)"
  printf '%-14s %12s %8s %9s\n' tool bytes seconds 'peak MB'
  declare -A size time
  for tool in "${tools[@]}"; do
    times=()
    for ((r = 0; r < runs; r++)); do
      out="$work/out-$tool-$r"
      mkdir "$out"
      start=$(seconds)
      size[$tool]=$(write "$tool" "$work/$input" "$out")
      times+=("$(echo "$(seconds) - $start" | bc)")
      rm -rf "$out"
    done
    time[$tool]=$(printf '%s\n' "${times[@]}" | median)
    peak=-
    if [[ $tool == quern-* ]]; then
      out="$work/out-peak"
      mkdir "$out"
      method=${tool#quern-}
      level=6
      [[ $method == *-9 ]] && level=9
      peak=$( (cd "$work/$input" && /usr/bin/time -f %M "$quern" a -m "${method%-9}" --level "$level" \
        "$out/a.lzh" . 2>&1 >/dev/null) | tail -1)
      peak=$(echo "scale=1; $peak / 1024" | bc)
      rm -rf "$out"
    fi
    printf '%-14s %12s %8.2f %9s\n' "$tool" "${size[$tool]}" "${time[$tool]}" "$peak"
  done
  for method in lh5 lh7; do
    if [ -n "${size[jlha-$method]:-}" ]; then
      for q in "quern-$method" "quern-$method-9"; do
        echo "$q / jlha-$method: size $(echo "scale=3; ${size[$q]} / ${size[jlha-$method]}" | bc)," \
          "time $(echo "scale=3; ${time[$q]} / ${time[jlha-$method]}" | bc)"
      done
    fi
  done
  if [ -n "${time[libdeflate-6]:-}" ]; then
    echo "quern-lh5 / libdeflate-6: time $(echo "scale=3; ${time[quern-lh5]} / ${time[libdeflate-6]}" | bc)"
  fi
  unset size time
done
