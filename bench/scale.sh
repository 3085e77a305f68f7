#!/usr/bin/env bash
# Costs that must not grow with the number of entries or the length of the input, beside the
# peers that read the same archives: the time of `l`, `t` and `p` on many empty entries (p
# reads the archive once, as t does), the peak memory of `l` and `t` on a million of them,
# standard input that holds no archive (refused from its start, not read to its end), and an
# LHA archive extracted from a pipe.
#   bench/scale.sh [ENTRIES] [MILLION]        (defaults: 40000 and 1000000)
set -euo pipefail
cd "$(dirname "$0")/.."
many="${1:-40000}"
million="${2:-1000000}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUERN_BENCH=ON >/dev/null
cmake --build build --target quern-cli quern_bench >/dev/null
quern="$PWD/build/quern"
bench="$PWD/build/bench/quern_bench"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$bench" empties "$many" "$work/many.lzh"
"$bench" empties "$million" "$work/million.lzh"
mkdir -p "$work/src"
"$bench" mixed 28 "$work/src/mixed.bin"
(cd "$work/src" && jlha a2o5q "$work/pipe.lzh" mixed.bin >/dev/null)

# "seconds peak-KiB" of a command, its output thrown away.
measure() {
  /usr/bin/time -f '%e %M' "$@" 2>&1 >/dev/null | tail -1
}
row() {  # label, then the command
  local label="$1"
  shift
  read -r seconds kib < <(measure "$@")
  printf '%-44s %9s %12s\n' "$label" "$seconds" "$kib"
}
printf '%-44s %9s %12s\n' "work" "seconds" "peak KiB"
for command in l t p; do
  row "quern $command, $many empty entries" "$quern" "$command" "$work/many.lzh"
done
row "lhasa l, $many empty entries" lhasa l "$work/many.lzh"
row "bsdtar -t, $many empty entries" bsdtar -tf "$work/many.lzh"
for command in l t; do
  row "quern $command, $million empty entries" "$quern" "$command" "$work/million.lzh"
done
row "lhasa t, $million empty entries" lhasa t "$work/million.lzh"
row "bsdtar -t, $million empty entries" bsdtar -tf "$work/million.lzh"
row "quern l -, 1.5 GB of zeros" sh -c "head -c 1500000000 /dev/zero | '$quern' l -"
row "bsdtar -t, 1.5 GB of zeros" sh -c "head -c 1500000000 /dev/zero | bsdtar -tf -"
rm -rf "$work/out"
row "quern x -, 28 MB -lh5- from a pipe" sh -c "cat '$work/pipe.lzh' | '$quern' x -q -d '$work/out' -"
cmp "$work/out/mixed.bin" "$work/src/mixed.bin"
