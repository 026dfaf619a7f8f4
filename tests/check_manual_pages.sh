#!/bin/sh
# Each manual page renders with groff's man macros and every warning on.
command -v groff >/dev/null || { echo "SKIPPED: groff is missing (apt-get install groff-base)"; exit 77; }
status=0
for page in "$@"; do
  warnings=$(groff -t -man -ww -z "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "$page:"
    echo "$warnings"
    status=1
  fi
done
exit $status
