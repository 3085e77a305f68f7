#!/usr/bin/env bash
# What every campaign run so far adds up to, per target: seconds fuzzed, executions, the
# coverage reached (the highest of the runs, as corpora carry over), the size of the kept
# corpus, and findings.
#   fuzz/totals.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. fuzz/targets.sh
printf '%-12s %9s %13s %9s %8s %9s\n' target seconds executions coverage corpus findings
for target in $targets; do
  seconds=0 execs=0 cov=0
  for log in fuzz/work/logs/"$target"-*.log; do
    [ -e "$log" ] || continue
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    done_in=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log")
    # An interrupted run prints no "Done" line; its time follows from its rate.
    [ -n "$done_in" ] || done_in=$(( ${rate:-0} > 0 ? ${n:-0} / rate : 0 ))
    seconds=$((seconds + done_in))
    execs=$((execs + ${n:-0}))
    c=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    if [ "${c:-0}" -gt "$cov" ]; then cov="$c"; fi
  done
  corpus=$(find "fuzz/work/$target" -type f 2>/dev/null | wc -l)
  findings=$(find fuzz/work/findings -name "$target-*" 2>/dev/null | wc -l)
  printf '%-12s %9s %13s %9s %8s %9s\n' "$target" "$seconds" "$execs" "$cov" "$corpus" "$findings"
done
