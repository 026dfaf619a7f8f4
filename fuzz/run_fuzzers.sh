#!/usr/bin/env bash
# Runs every fuzz target of a build made with -DOMBREL_FUZZ=ON for a bounded
# time each, from the seed corpus and the regression cases, and fails on
# any finding (the crashing input is left in the work folder).
# Usage: fuzz/run_fuzzers.sh BUILD_DIR [SECONDS_PER_TARGET]
set -euo pipefail
build=$(cd "$1" && pwd)
seconds=${2:-60}
source_dir=$(cd "$(dirname "$0")" && pwd)
work="$build/fuzz-work"
rm -rf "$work"
mkdir -p "$work"
failed=0
for target in command_line sim_options image_file simulated_module; do
  program="$build/fuzz/fuzz_$target"
  corpus="$work/$target"
  mkdir -p "$corpus"
  regressions=()
  [[ -d "$source_dir/regressions/$target" ]] && regressions=("$source_dir/regressions/$target")
  # Paths are absolute: some targets work inside a scratch folder of their own.
  # -close_fd_mask=3: the tool's own texts are not wanted in the log.
  if "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3 \
    -print_final_stats=1 -artifact_prefix="$work/$target-" \
    "$corpus" "$source_dir/corpus/$target" "${regressions[@]}" >"$work/$target.log" 2>&1; then
    result=ok
  else
    result=FINDING
    failed=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/$target.log")
  printf '%-18s %-8s %10s runs %8s runs/s\n' "$target" "$result" "${runs:-?}" "${rate:-?}"
  if [[ $result != ok ]]; then
    grep -E 'ERROR|runtime error|fuzz finding|SUMMARY|Test unit written' "$work/$target.log" | head -20
  fi
done
exit "$failed"
