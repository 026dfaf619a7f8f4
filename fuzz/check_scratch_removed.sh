#!/usr/bin/env bash
# Runs each fuzz target's replay program over its seed corpus with a
# temporary folder of its own and fails when anything is left in it.
#   check_scratch_removed.sh SOURCE_FUZZ_DIR REPLAY_PROGRAM...
set -euo pipefail
source_dir=$1
shift
failed=0
for program in "$@"; do
  target=${program##*/replay_}
  temporary=$(mktemp -d)
  TMPDIR=$temporary "$program" "$source_dir/corpus/$target" >/dev/null 2>&1 || true
  left=$(ls -A "$temporary")
  if [ -n "$left" ]; then
    echo "FAIL $target left in the temporary folder: $left"
    failed=1
  fi
  rm -rf "$temporary"
done
exit "$failed"
