#!/usr/bin/env bash
# The Windows zip holds ombrel.exe, ombrel-sim.exe, the README, the chapters
# of docs/ it links to, the report's schema, both manual pages as text and
# the licence (where the tree has one) in one folder, and no library; the
# programs are stripped and still carry their UTF-8 manifest.
#   check_windows_zip.sh WINDOWS_BUILD SOURCE_FOLDER VERSION
# Exits 77 (skipped) when there is no Windows build, unless OMBREL_REQUIRE_WINE=1.
set -euo pipefail
windows=$1
source=$2
version=$3
zip=$(cd "$windows" 2>/dev/null && pwd || echo "$windows")/ombrel-$version-windows-x86_64.zip
if [ ! -f "$zip" ]; then
  echo "SKIPPED: no $zip (apt-get install g++-mingw-w64-x86-64-posix, then build again)"
  [ "${OMBREL_REQUIRE_WINE:-0}" = 1 ] && exit 1
  exit 77
fi
folder=ombrel-$version-windows-x86_64
expected=("$folder/README.md" "$folder/ombrel-sim.exe" "$folder/ombrel.exe")
[ -f "$source/LICENSE" ] && expected+=("$folder/LICENSE")
for chapter in "$source"/docs/*.md "$source"/docs/*.png; do
  expected+=("$folder/docs/${chapter##*/}")
done
expected+=("$folder/docs/report.schema.json" "$folder/docs/ombrel.txt" "$folder/docs/ombrel-sim.txt")
listing=$(cmake -E tar tf "$zip" | grep -v '/$' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
if [ "$listing" != "$wanted" ]; then
  echo "the zip holds:"
  echo "$listing"
  echo "wanted:"
  echo "$wanted"
  exit 1
fi
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
(cd "$unpacked" && cmake -E tar xf "$zip")
# The pages read as plain text: their sections, and no escape sequence or
# overstriking left by the renderer.
for page in ombrel ombrel-sim; do
  text=$unpacked/$folder/docs/$page.txt
  for heading in NAME SYNOPSIS DESCRIPTION "SEE ALSO"; do
    grep -qx "$heading" "$text" || { echo "$page.txt has no $heading"; exit 1; }
  done
  if grep -q "$(printf '[\010\033]')" "$text"; then
    echo "$page.txt holds escape sequences or overstriking"
    exit 1
  fi
done
cmp "$unpacked/$folder/docs/report.schema.json" "$source/docs/report.schema.json"
for program in ombrel.exe ombrel-sim.exe; do
  file=$unpacked/$folder/$program
  if x86_64-w64-mingw32-objdump -h "$file" | grep -q '\.debug_'; then
    echo "$program carries debugging sections"
    exit 1
  fi
  if ! x86_64-w64-mingw32-objdump -t "$file" | grep -q 'no symbols'; then
    echo "$program carries a symbol table"
    exit 1
  fi
  if ! grep -aq '<activeCodePage[^>]*>UTF-8</activeCodePage>' "$file"; then
    echo "$program carries no UTF-8 code page manifest"
    exit 1
  fi
done
echo "$zip holds:"
echo "$listing"
ls -l "$unpacked/$folder"/*.exe | awk '{ print "  " $5 " bytes  " $NF }' | sed "s|$unpacked/$folder/||"
