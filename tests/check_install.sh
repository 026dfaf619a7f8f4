#!/bin/sh
# cmake --install into a scratch prefix puts both tools and both pages in place.
set -eu
build=$1
prefix=$2
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
status=0
for file in bin/ombrel bin/ombrel-sim share/man/man1/ombrel.1 share/man/man1/ombrel-sim.1; do
  if [ ! -f "$prefix/$file" ]; then
    echo "missing: $file"
    status=1
  fi
done
for tool in ombrel ombrel-sim; do
  [ -x "$prefix/bin/$tool" ] || { echo "not executable: bin/$tool"; status=1; }
done
"$prefix/bin/ombrel-sim" -v | grep -q '^Version 1.3 ' || { echo "installed ombrel-sim does not run"; status=1; }
rm -rf "$prefix"
exit $status
