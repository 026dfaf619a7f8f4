#!/bin/sh
# cmake --install into a scratch prefix puts both tools, both pages, the
# documents, the report's schema and the completions in place, where bash-completion finds them;
# the installed README's links lead to installed chapters. The chapter on
# real ports is where the message for a missing adapter names it.
set -eu
build=$1
prefix=$2
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
status=0
for file in bin/ombrel bin/ombrel-sim share/man/man1/ombrel.1 share/man/man1/ombrel-sim.1 \
  share/doc/ombrel/README.md share/doc/ombrel/copyright share/doc/ombrel/docs/report.schema.json \
  share/doc/ombrel/docs/real-ports.md \
  share/bash-completion/completions/ombrel share/bash-completion/completions/ombrel-sim \
  lib/udev/rules.d/60-ombrel-ftdi.rules lib/udev/rules.d/60-ombrel-gpio.rules; do
  if [ ! -f "$prefix/$file" ]; then
    echo "missing: $file"
    status=1
  fi
done
# The Python module, where the build made one.
if [ -d "$build/python" ] && ! ls "$prefix"/lib/python3/dist-packages/ombrel.*.so >/dev/null 2>&1; then
  echo "missing: lib/python3/dist-packages/ombrel.*.so"
  status=1
fi
for tool in ombrel ombrel-sim; do
  [ -x "$prefix/bin/$tool" ] || { echo "not executable: bin/$tool"; status=1; }
done
"$prefix/bin/ombrel-sim" -v | grep -q '^Version 1.3 ' || { echo "installed ombrel-sim does not run"; status=1; }
# bash-completion's loader finds them under the prefix's share folder.
loader=/usr/share/bash-completion/bash_completion
if [ -f "$loader" ]; then
  for tool in ombrel ombrel-sim; do
    XDG_DATA_DIRS="$prefix/share" bash -c '. "$1"; __load_completion "$2" && complete -p "$2"' \
      - "$loader" "$tool" >/dev/null 2>&1 ||
      { echo "bash-completion does not load the completion of $tool"; status=1; }
  done
fi
# Relative links, without their #heading: ](docs/commands.md) and the like.
doc=$prefix/share/doc/ombrel
for page in "$doc"/README.md "$doc"/docs/*.md; do
  for target in $(grep -oE '\]\([^)#:]+[)#]' "$page" | sed -E 's/^\]\(//; s/.$//'); do
    [ -e "$(dirname "$page")/$target" ] || { echo "${page#"$doc"/} links to a missing $target"; status=1; }
  done
done
# The scripts the installed pages name (docs/fail_map_examples.py) are installed too.
for page in "$doc"/README.md "$doc"/docs/*.md; do
  for script in $(grep -oE 'docs/[a-z_]+\.py' "$page" | sort -u); do
    [ -f "$doc/$script" ] || { echo "${page#"$doc"/} names a missing $script"; status=1; }
  done
done
rm -rf "$prefix"
exit $status
