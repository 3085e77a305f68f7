#!/usr/bin/env bash
# Longer fuzzing on a developer machine: every target for MINUTES, JOBS at a time, each with a
# corpus that persists in fuzz/work/<target> so that runs add up. Findings land in
# fuzz/work/findings/; each one found must be fixed and kept as a regression case: an
# extraction input in fuzz/regressions/{unbh,lha}/, which the tests replay, any other as a
# unit test of its own.
# Limits: 1 s an input, 256 MB of memory.
#   fuzz/campaign.sh [MINUTES] [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
minutes="${1:-30}"
jobs="${2:-$(nproc)}"

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DQUERN_FUZZ=ON -DQUERN_TESTS=OFF \
  -DQUERN_LAUNCHER=OFF -DQUERN_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz

mkdir -p fuzz/work/findings fuzz/work/logs
# Each run keeps its own logs, so that the time and executions of all runs can be added up.
stamp=$(date +%Y%m%d-%H%M%S)
# The address sanitizer keeps freed memory in quarantine (256 MB by default), which would count
# against the memory limit; a small quarantine leaves the limit to measure the engine.
export ASAN_OPTIONS="quarantine_size_mb=16:${ASAN_OPTIONS:-}"
. fuzz/targets.sh
run() {
  local target="$1"
  mkdir -p "fuzz/work/$target"
  build-fuzz/fuzz/${target}_fuzz -max_total_time=$((minutes * 60)) -timeout=1 -rss_limit_mb=256 \
    -max_len=65536 $(dict_for "$target") -print_final_stats=1 -artifact_prefix="fuzz/work/findings/${target}-" \
    "fuzz/work/$target" "fuzz/corpus/$target" >"fuzz/work/logs/$target-$stamp.log" 2>&1 || true
  local execs cov
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "fuzz/work/logs/$target-$stamp.log")
  cov=$(grep -o 'cov: [0-9]*' "fuzz/work/logs/$target-$stamp.log" | tail -1)
  echo "$target: ${execs:-?} executions, ${cov:-cov: ?}"
}
export -f run dict_for
export minutes stamp
printf '%s\n' $targets | xargs -P "$jobs" -I{} bash -c 'run {}'
ls fuzz/work/findings
