#!/usr/bin/env bash
# The Windows zip holds ombrel.exe, ombrel-sim.exe, the README, the chapters
# of docs/ it links to and the scripts they cite, the report's schema, both
# manual pages as text and the licence (where the tree has one) in one
# folder, and no library; the programs are stripped and still carry their
# UTF-8 manifest. The README serves Windows too, and names nothing of docs/
# that the zip lacks; the manual pages read well in Notepad.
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
for chapter in "$source"/docs/*.md "$source"/docs/*.png "$source"/docs/*.py; do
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
# overstriking left by the renderer. For Notepad: every line ends in CR LF,
# a UTF-8 mark leads a text with other characters than ASCII, hyphens are
# ASCII, no word is hyphenated, lines are ragged right (no two spaces
# between words, which justification would have put there), and the
# chapters are the zip's own, in docs\.
for page in ombrel ombrel-sim; do
  text=$unpacked/$folder/docs/$page.txt
  body=$(sed '1s/^\xef\xbb\xbf//; s/\r$//' "$text")
  for heading in NAME SYNOPSIS DESCRIPTION "SEE ALSO"; do
    grep -qx "$heading" <<<"$body" || { echo "$page.txt has no $heading"; exit 1; }
  done
  if grep -q "$(printf '[\010\033]')" "$text"; then
    echo "$page.txt holds escape sequences or overstriking"
    exit 1
  fi
  if [ "$(grep -c $'\r$' "$text")" != "$(wc -l <"$text")" ]; then
    echo "$page.txt has lines that do not end in CR LF"
    exit 1
  fi
  if LC_ALL=C grep -q $'[\x80-\xff]' "$text" && [ "$(head -c 3 "$text")" != $'\xef\xbb\xbf' ]; then
    echo "$page.txt holds other characters than ASCII without a UTF-8 mark"
    exit 1
  fi
  if LC_ALL=C grep -q $'\xe2\x80\x90\|\xe2\x88\x92' "$text"; then
    echo "$page.txt holds Unicode hyphens or minus signs"
    exit 1
  fi
  # (An option's prefix, --sim-, may end a line.)
  if LC_ALL=C grep -qE -- '(^| )[[:alpha:]][[:alnum:]-]*-$' <<<"$body"; then
    echo "$page.txt hyphenates: $(LC_ALL=C grep -E -- '(^| )[[:alpha:]][[:alnum:]-]*-$' <<<"$body" | head -1)"
    exit 1
  fi
  if LC_ALL=C grep -qE '^ {7}.*[[:lower:],]  [[:lower:]]' <<<"$body"; then
    echo "$page.txt is justified: $(LC_ALL=C grep -E '^ {7}.*[[:lower:],]  [[:lower:]]' <<<"$body" | head -1)"
    exit 1
  fi
  if grep -q '/usr/share' <<<"$body"; then
    echo "$page.txt points to /usr/share: $(grep '/usr/share' <<<"$body" | head -1)"
    exit 1
  fi
done
grep -qF 'docs\commands.md' <<<"$(sed 's/\r$//' "$unpacked/$folder/docs/ombrel.txt")" ||
  { echo "ombrel.txt does not point to docs\commands.md"; exit 1; }
# The README: the Windows steps, the manuals as the zip has them, and every
# file of docs/ it names in the zip.
readme=$unpacked/$folder/README.md
for wanted in 'cd /d "C:\Tools\ombrel-1.3-windows-x86_64"' '`docs\ombrel.txt`' '`docs\ombrel-sim.txt`' \
  'Windows 10 version 1903' '64-bit Windows 7 or later' '%LOCALAPPDATA%\ombrel-sim\'; do
  grep -qF -- "$wanted" "$readme" || { echo "the README does not say: $wanted"; exit 1; }
done
for named in $(grep -oE 'docs[/\\][A-Za-z0-9_.-]+' "$readme" | sort -u); do
  [ -f "$unpacked/$folder/docs/${named#docs?}" ] || { echo "the README names $named, which the zip lacks"; exit 1; }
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
