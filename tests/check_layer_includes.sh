#!/bin/sh
# The build's check of the layers' includes refuses one that climbs out of
# its folder, naming the file and the line, and passes the tree's own sources.
set -u
check=$1
sources=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/link" "$scratch/cli"
printf '#include "link/wire.h"\n' >"$scratch/cli/fine.cpp"
printf '// a layer below\n#include "../cli/front_end.h"\n' >"$scratch/link/wire.cpp"
status=0
if out=$(cmake -DSOURCES="$scratch" -P "$check" 2>&1); then
  echo "the relative include was taken"
  status=1
fi
case $out in
  *'link/wire.cpp: #include "../cli/front_end.h"'*) ;;
  *) echo "the refusal does not name the include: $out"; status=1 ;;
esac
cmake -DSOURCES="$sources" -P "$check" || { echo "the tree's own sources are refused"; status=1; }
exit $status
