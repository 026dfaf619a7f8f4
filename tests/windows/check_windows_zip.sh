#!/usr/bin/env bash
# The Windows zip holds ombrel.exe, ombrel-sim.exe, the README and the
# licence (where the tree has one) in one folder, and no library.
#   check_windows_zip.sh WINDOWS_BUILD SOURCE_FOLDER VERSION
# Exits 77 (skipped) when there is no Windows build, unless OMBREL_REQUIRE_WINE=1.
set -euo pipefail
windows=$1
source=$2
version=$3
zip=$windows/ombrel-$version-windows-x86_64.zip
if [ ! -f "$zip" ]; then
  echo "SKIPPED: no $zip (apt-get install g++-mingw-w64-x86-64-posix, then build again)"
  [ "${OMBREL_REQUIRE_WINE:-0}" = 1 ] && exit 1
  exit 77
fi
folder=ombrel-$version-windows-x86_64
expected=("$folder/README.md" "$folder/ombrel-sim.exe" "$folder/ombrel.exe")
[ -f "$source/LICENSE" ] && expected+=("$folder/LICENSE")
listing=$(cmake -E tar tf "$zip" | grep -v '/$' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
if [ "$listing" != "$wanted" ]; then
  echo "the zip holds:"
  echo "$listing"
  echo "wanted:"
  echo "$wanted"
  exit 1
fi
echo "$zip holds:"
echo "$listing"
