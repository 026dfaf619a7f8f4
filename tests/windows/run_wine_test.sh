#!/usr/bin/env bash
# Runs the Windows build under Wine:
#  1. a table of commands, each run twice in a folder of its own: ombrel.exe
#     under Wine with the test board library beside it, and the Linux
#     ombrel-sim with the same --sim- options; standard output (line ends
#     aside), standard error, exit status and every file must be the same;
#     then the same table again through an FTDI adapter: ombrel.exe
#     --port=ftdi with the D2XX test board beside it, against ombrel-sim
#     --sim-adapter=ft232h;
#  2. the port library's and the D2XX library's failure messages, and a
#     library planted in the current folder or on PATH that must not be
#     loaded; /?, a file another program holds, --sim-log=/dev/stdout,
#     another code page than UTF-8; the adapter listing and choice;
#  3. ombrel-sim.exe: its SRAM image under %LOCALAPPDATA%, as --sim-help
#     names it, a state folder that cannot be made, runs that take turns on
#     it, the progress line in a console;
#  4. Ctrl-C, which Wine turns into the console's Ctrl-C event, on the
#     port and on the adapter;
#  5. the unit tests cross-built for Windows.
#   run_wine_test.sh WINDOWS_BUILD OMBREL_SIM WORK_FOLDER
# Exits 77 (skipped) when wine or the Windows build is missing, unless
# OMBREL_REQUIRE_WINE=1.
set -Eeuo pipefail
# A command that ends the test names itself, or the test would end without a word.
trap 'echo "FAIL: line $LINENO ended the test with status $?: $BASH_COMMAND"' ERR
windows=$1
sim=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
work=$3

skip() {
  echo "SKIPPED: $*"
  [ "${OMBREL_REQUIRE_WINE:-0}" = 1 ] && exit 1
  exit 77
}

command -v wine >/dev/null && command -v wineserver >/dev/null ||
  skip "wine is missing (apt-get install wine wine64)"
[ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null ||
  skip "wine64 is missing (apt-get install wine64)"
for built in src/ombrel.exe board/inpoutx64.dll board/ftd2xx.dll tests/windows/ombrel_windows_tests.exe \
  tests/windows/hold_file.exe; do
  [ -f "$windows/$built" ] ||
    skip "no Windows build in $windows (apt-get install g++-mingw-w64-x86-64-posix, then build again)"
done

windows=$(cd "$windows" && pwd)
mkdir -p "$work"
work=$(cd "$work" && pwd)
# A scratch prefix and one wine server for the whole test, stopped at the
# end; a server that an aborted run left behind is stopped first.
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' DISPLAY=
# Wine turns arguments and file names into Unicode by the locale: UTF-8.
export LC_ALL=C.UTF-8
unset WINEPATH
stop_server() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}
[ -d "$WINEPREFIX" ] && stop_server
rm -rf "$work"
mkdir -p "$WINEPREFIX"
trap stop_server EXIT
started=$(date +%s.%N)
wineserver -p || { echo "FAIL: cannot start wineserver"; exit 1; }
wine wineboot --init >"$work/wineboot.log" 2>&1 || {
  echo "FAIL: cannot make the Wine prefix"
  cat "$work/wineboot.log"
  exit 1
}
prefix_ready=$(date +%s.%N)

# wait_for PID COMMAND...: polls COMMAND until it succeeds, however long a
# loaded machine takes (the test's own timeout is the bound); fails when
# the run PID ended first without it.
wait_for() {
  local pid=$1
  shift
  until "$@"; do
    if ! kill -0 "$pid" 2>/dev/null; then
      "$@"
      return
    fi
    sleep 0.05
  done
}
has_content() { [ -s "$1" ]; }
larger_than() { [ "$(stat -c %s "$1" 2>/dev/null || echo 0)" -gt "$2" ]; }

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The program folder: ombrel.exe and the test board, nothing else.
program=$work/program
mkdir -p "$program"
cp "$windows/src/ombrel.exe" "$windows/board/inpoutx64.dll" "$program/"
# The adapter's program folder: ombrel.exe and the D2XX test board.
program_ftdi=$work/program-ftdi
mkdir -p "$program_ftdi"
cp "$windows/src/ombrel.exe" "$windows/board/ftd2xx.dll" "$program_ftdi/"
# Empty for the port; "ftdi" while the table runs through the adapter.
adapter=

# Files every case starts with, the same on both sides.
fixtures=$work/fixtures
mkdir -p "$fixtures"
perl -e 'print map { chr($_ % 256) } 0 .. 32767' >"$fixtures/allbytes.bin"
perl -e 'print map { chr(($_ * 7) % 256) } 0 .. 32768' >"$fixtures/toolong.bin"
printf '\n\r\032' >"$fixtures/short.bin"
printf 'old file' >"$fixtures/old.bin"
# Names outside every single-byte code page, and images in the text formats.
cp "$fixtures/short.bin" "$fixtures/图像.bin"
printf ':020012000304E5\n:0100200009D6\n:020010000102EB\n:00000001FF\n' >"$fixtures/sparse.hex"
printf 'S10500100102E7\nS10500120304E1\nS104001F09D3\nS5030003F9\n' >"$fixtures/sparse.srec"
printf '// hand-made\n@7ff0 01 02\n/* two\nmore */ 03 0_4\n' >"$fixtures/hand.mem"
printf ':0100000041BE\n:0100010041BE\n:00000001FF\n' >"$fixtures/bad.hex"
# As Windows editors save them: Notepad's "UTF-8 with BOM", PowerShell 5.1's
# > (UTF-16 with its mark), and UTF-16 high byte first without one.
printf '\357\273\277// Notepad\r\n@7ff0 01 02\r\n' >"$fixtures/marked.mem"
printf '\357\273\277:0100200009D6\r\n:00000001FF\r\n' >"$fixtures/marked.hex"
printf '\xff\xfe:\x000\x001\x00\r\x00\n\x00' >"$fixtures/wide.hex"
printf '\x00S\x001\x00\n' >"$fixtures/wide.srec"

# An SRAM image of the module's size with a known pattern in it.
board_image() {
  local options=$1 pnp=7c
  [[ $options =~ --sim-pnp=([0-9a-fA-F]+) ]] && pnp=${BASH_REMATCH[1]}
  perl -e 'my $n = 1 << (hex($ARGV[0]) >> 3); print map { chr(($_ * 37 + 11) % 256) } 0 .. $n - 1' "$pnp"
}

# run SIDE FOLDER OPTIONS ARGUMENTS...: leaves FOLDER.out, .err and .status.
run() {
  local side=$1 folder=$2 options=$3 status=0
  shift 3
  if [ "$side" = windows ]; then
    # A --port at the end of the options puts the board there; ombrel.exe
    # is given it too.
    local port=()
    [[ $options =~ (--port=[^ ]*)$ ]] && port=("${BASH_REMATCH[1]}")
    local at=$program
    [ -n "$adapter" ] && at=$program_ftdi port=(--port=ftdi)
    (cd "$folder" && OMBREL_SIM_OPTIONS="--sim-sram=board.bin $options" \
      wine "$at/ombrel.exe" "${port[@]}" "$@" >"$folder.out" 2>"$folder.err" </dev/null) ||
      status=$?
  else
    local chip=()
    [ -n "$adapter" ] && chip=(--sim-adapter=ft232h)
    # shellcheck disable=SC2086 # the options are words
    (cd "$folder" && "$sim" "${chip[@]}" --sim-sram=board.bin $options "$@" >"$folder.out" \
      2>"$folder.err" </dev/null) || status=$?
  fi
  echo "$status" >"$folder.status"
}

# A Windows console program ends its lines with CR LF.
without_cr() {
  sed 's/\r$//' "$1"
}

# The usage text's lines of the platform and the program: the forms of
# --port, where the manual is (Windows has no man), and ombrel-sim's pointer
# to --sim-help. Both sides' own lines are checked after the comparison.
usage_of() {
  without_cr "$1" | sed -E 's/^--port=PORT +-> .*/--port=PORT -> (the platform'"'"'s forms)/;
    s/^(man ombrel|.*\\docs\\ombrel\.txt) +-> /(the manual) -> /; /^--sim-help +-> /d'
}

# Messages name the port as its backend describes it: "0x378 (simulated)"
# on one side, "0x378 (Z:\...\inpoutx64.dll)" on the other; the adapter is
# "FT232H OMBSIM01 (emulated)" on one side, "(USB 1-1)" on the other.
errors_of() {
  without_cr "$1" | sed 's/on 0x378 ([^)]*)/on 0x378 (the port)/; s/FT232H OMBSIM01 ([^)]*)/FT232H OMBSIM01 (the adapter)/g'
}

compare_case() {
  local name=$1 options=$2 arguments=$3 case=$work/${adapter:+$adapter-}cases/$1 side
  for side in linux windows; do
    mkdir -p "$case/$side"
    cp "$fixtures"/* "$case/$side/"
    board_image "$options" >"$case/$side/board.bin"
    # shellcheck disable=SC2086 # the arguments are words
    run "$side" "$case/$side" "$options" $arguments
  done
  # libftdi's open (the SIO reset and 9600 baud) is the Linux transport's;
  # D2XX's driver opens the channel its own way.
  if [ -f "$case/linux/usb.log" ]; then sed -i '1,2{/^ctrl 40 0[03] /d}' "$case/linux/usb.log"; fi
  # A chip held in a wait takes no commands: D2XX's write runs out its
  # timeout and the tool writes nothing more until the recovery, where
  # libftdi's stream has its transfers posted. Those are left out.
  if [ "$name" = usb-log-module-stops ]; then
    awk 'NR == FNR { sent[$0] = 1; next } !/^out / || ($0 in sent)' \
      "$case/windows/usb.log" "$case/linux/usb.log" >"$case/linux.usb" &&
      mv "$case/linux.usb" "$case/linux/usb.log"
  fi
  local same=1
  cmp -s "$case/linux.status" "$case/windows.status" || same=0
  cmp -s <(usage_of "$case/linux.out") <(usage_of "$case/windows.out") || same=0
  cmp -s <(errors_of "$case/linux.err") <(errors_of "$case/windows.err") || same=0
  diff -r "$case/linux" "$case/windows" >/dev/null || same=0
  if [ "$same" = 1 ]; then
    printf 'same    %-28s status %s  ombrel %s\n' "$name" "$(cat "$case/linux.status")" \
      "${adapter:+--port=$adapter }$arguments"
    return
  fi
  fail "$name: ombrel.exe $arguments differs from ombrel-sim"
  echo "  status: linux $(cat "$case/linux.status"), windows $(cat "$case/windows.status")"
  diff <(usage_of "$case/linux.out") <(usage_of "$case/windows.out") | head -20 || true
  diff <(errors_of "$case/linux.err") <(errors_of "$case/windows.err") | head -20 || true
  diff -r "$case/linux" "$case/windows" | head -5 || true
}

# name | --sim- options (and --port, last) | ombrel arguments
compared_commands=$(cat <<'TABLE'
test-8x15              |                                          | -t
slow-test-8x15         |                                          | -s
test-4x10              | --sim-pnp=53                             | -t
slow-test-4x10         | --sim-pnp=53                             | -s
test-chain-and-words   | --sim-fault=chain-stuck=0 --sim-fault=word=5:ff --sim-fault=word=80:1 | -t
slow-test-stuck-bit    | --sim-pnp=53 --sim-fault=bit=2:1         | -s
test-aliased-address   | --sim-fault=address=3                    | -t
diagnose-8x15          |                                          | -d
diagnose-faults-4x10   | --sim-pnp=53 --sim-fault=address=3 --sim-fault=bit=2:1 | -d
read-word              |                                          | -r 10
read-word-logged       | --sim-log=port.log                       | -r 7ffe
read-range-console     |                                          | -r 5-25
read-range-4x10        | --sim-pnp=53                             | -r 3f0-3ff
read-range-to-file     | --sim-log=port.log                       | -r 0-7fff -image.bin
read-replaces-file     |                                          | -r 10-1f -old.bin
read-refused-range     |                                          | -r 1f-10 -old.bin
read-refused-new-file  |                                          | -r 1f-10 -new.bin
read-silent-module     | --sim-fault=hang-after=300               | -r 0-ff -old.bin
read-word-after-notice |                                          | -r 10 20
read-out-of-range      |                                          | -r 8000
read-bad-file-name     |                                          | -r 10-1f x
write-word             | --sim-log=port.log                       | -w 10 1ff
write-range            |                                          | -w 80-8f 5a
write-range-from-file  |                                          | -w 10-1f -short.bin
load-every-byte-value  |                                          | -w -allbytes.bin
load-range-every-byte  | --sim-pnp=53                             | -w 0-ff -allbytes.bin
load-too-long          |                                          | -w -toolong.bin
load-missing-file      |                                          | -w -missing.bin
load-refused-name      |                                          | -w 10
clear                  |                                          | -c
clear-4x10             | --sim-pnp=53 --sim-log=port.log          | -c
outputs                | --sim-outputs=2                          | -o
outputs-none           |                                          | -o
silent-module          | --sim-fault=no-answer                    | -c
refused-wide-module    | --sim-pnp=7d                             | -c
test-on-port-278       | --port=0x278                             | -t
read-range-on-port-278 | --sim-log=port.log --port=0x278          | -r 0-1f
outputs-on-port-278    | --sim-outputs=1 --port=0x278             | -o
version                |                                          | -v
usage                  |                                          | -h
no-argument            |                                          |
input-control          |                                          | -i
unknown-option         |                                          | -T
wrong-argument-count   |                                          | -w 1 2 3
read-cyrillic-name     |                                          | -r 0-ff -образ.bin
load-cjk-name          |                                          | -w 10-1f -图像.bin
load-missing-cjk-name  |                                          | -w -不存在.bin
read-ihex-past-64k     | --sim-pnp=8c                             | --format=ihex -r fff0-1000f -image.hex
read-srec              |                                          | --format=srec -r 0-7fff -image.srec
read-mem-4x10          | --sim-pnp=53                             | --format=mem -r 3f0-3ff -image.mem
read-ihex-cyrillic     |                                          | --format=ihex -r 0-1f -образ.hex
load-ihex-sparse       | --sim-log=port.log                       | --format=ihex -w -sparse.hex
load-srec-range        |                                          | --format=srec -w 10-1f -sparse.srec
load-mem-hand-made     |                                          | --format=mem -w -hand.mem
load-bad-ihex          | --sim-log=port.log                       | --format=ihex -w -bad.hex
load-mem-utf8-mark     |                                          | --format=mem -w -marked.mem
load-ihex-utf8-mark    | --sim-log=port.log                       | --format=ihex -w -marked.hex
load-ihex-utf16        | --sim-log=port.log                       | --format=ihex -w -wide.hex
load-srec-utf16        |                                          | --format=srec -w -wide.srec
format-without-file    |                                          | --format=ihex -r 10
TABLE
)
compare_all() {
  local name options arguments
  while IFS='|' read -r name options arguments; do
    [[ -z $name || $name == \#* ]] && continue
    # The port's base means nothing to an adapter.
    [[ -n $adapter && $options == *--port=* ]] && continue
    # shellcheck disable=SC2086 # the fields are trimmed by word splitting
    compare_case "$(echo $name)" "$(echo $options)" "$(echo $arguments)"
  done <<<"$compared_commands"
}
echo "== ombrel.exe under Wine with the test board, against ombrel-sim"
compare_all
# The manual by its full path, beside ombrel.exe: help read in another
# folder still leads to it.
for line in "--port=PORT         -> use that port: LPT1, an I/O base such as 0x278, or ftdi" \
  "$(winepath -w "$program")\\docs\\ombrel.txt -> the manual: every command, option, message and status"; do
  without_cr "$work/cases/usage/windows.out" | grep -qxF -- "$line" ||
    fail "usage: ombrel.exe -h does not show: $line"
done
echo "== ombrel.exe --port=ftdi with the D2XX test board, against ombrel-sim --sim-adapter=ft232h"
adapter=ftdi
compare_all
# The byte stream each way and the control requests, transfer by transfer.
port_commands=$compared_commands
compared_commands=$(cat <<'TABLE'
usb-log-read-range     | --sim-usb-log=usb.log                    | -r 0-1f
usb-log-test-4x10      | --sim-pnp=53 --sim-usb-log=usb.log       | -t
usb-log-module-stops   | --sim-fault=hang-after=300 --sim-usb-log=usb.log | -r 0-ff -old.bin
TABLE
)
compare_all
compared_commands=$port_commands
adapter=
compared=$(date +%s.%N)

# expect NAME STATUS STDERR FOLDER OPTIONS ARGUMENTS...: a run of ombrel.exe
# (copied into FOLDER alone with what the caller put there) from the current
# folder $work/current; its standard output must be $wanted_out, or empty.
expect() {
  local name=$1 status=$2 message=$3 folder=$4 options=$5 got=0
  shift 5
  (cd "$work/current" && OMBREL_SIM_OPTIONS="$options" \
    wine "$folder/ombrel.exe" "$@" >"$work/$name.out" 2>"$work/$name.err" </dev/null) || got=$?
  local error
  error=$(without_cr "$work/$name.err")
  if [ "$got" = "$status" ] && [ "$error" = "$message" ] &&
    [ "$(without_cr "$work/$name.out")" = "${wanted_out-}" ]; then
    printf 'ok      %-28s status %s  %s\n' "$name" "$got" "$message"
  else
    fail "$name: status $got (wanted $status), standard error: $error"
    echo "  wanted: $message"
  fi
}

echo "== the port library's messages"
mkdir -p "$work/current"
alone=$work/alone
mkdir -p "$alone"
cp "$windows/src/ombrel.exe" "$alone/"
alone_windows=$(winepath -w "$alone" 2>/dev/null)
system_windows='C:\windows\system32'
install_library="put the 64-bit inpoutx64.dll beside ombrel.exe (InpOutx64, from https://www.highrez.co.uk/downloads/inpout32/)"
no_library() {
  echo "ombrel: no port library found: looked for inpoutx64.dll and dlportio.dll in $alone_windows (the folder of ombrel.exe) and $system_windows; $1; an FTDI USB adapter (FT232H, FT2232H or FT232R) wired to the board's connector can stand in for a parallel port: --port=ftdi (see $alone_windows\\docs\\ombrel.txt)"
}
expect no-library-anywhere 1 "$(no_library "$install_library")" "$alone" "" -c
# The test board in the current folder and on PATH would log every access.
cp "$windows/board/inpoutx64.dll" "$work/current/inpoutx64.dll"
cp "$windows/board/inpoutx64.dll" "$work/current/dlportio.dll"
planted="--sim-sram=planted.bin --sim-log=planted.log"
# The one in the current folder is named, and how to make it count.
expect no-library 1 \
  "$(no_library "the inpoutx64.dll in the current folder, $(winepath -w "$work/current"), is never loaded from there, as a library in a work folder could be anyone's: move it beside ombrel.exe")" \
  "$alone" "$planted" -c
rm "$work/current/inpoutx64.dll"
WINEPATH=$(winepath -w "$work/current") expect no-library-from-path 1 \
  "$(no_library "the dlportio.dll in the current folder, $(winepath -w "$work/current"), is never loaded from there, as a library in a work folder could be anyone's: move it beside ombrel.exe")" \
  "$alone" "$planted" -r 10
cp "$windows/board/inpoutx64.dll" "$work/current/inpoutx64.dll"
if [ -e "$work/current/planted.log" ] || [ -e "$work/current/planted.bin" ]; then
  fail "the library in the current folder or on PATH was loaded"
else
  echo "ok      planted library not loaded (no board log, no SRAM image)"
fi
# The commands that do not touch the port need no library.
got=0
(cd "$work/current" && wine "$alone/ombrel.exe" -v >"$work/version.out" 2>&1 </dev/null) || got=$?
if [ "$got" = 0 ] && without_cr "$work/version.out" | grep -q '^Version 1.3 - for use with'; then
  echo "ok      -v without a library"
else
  fail "-v without a library: status $got, $(cat "$work/version.out")"
fi

# Windows has no device nodes for parallel ports.
expect port-device-name 2 \
  "ombrel: --port=/dev/parport1: on Windows a port is named LPTn or by its I/O base, not as a device; give --port=LPT1 or --port=0xBASE (Device Manager, Ports (COM & LPT): the port's name, and its Resources, I/O Range)" \
  "$program" "--sim-sram=none --sim-log=device.log" --port=/dev/parport1 -c
OMBREL_PORT=/dev/parport0 expect port-device-variable 2 \
  "ombrel: OMBREL_PORT=/dev/parport0: on Windows a port is named LPTn or by its I/O base, not as a device; set OMBREL_PORT=LPT1 or OMBREL_PORT=0xBASE (Device Manager, Ports (COM & LPT): the port's name, and its Resources, I/O Range)" \
  "$program" "--sim-sram=none --sim-log=device.log" -c
[ -e "$work/current/device.log" ] && fail "the board was powered for a device name"
# Wine lists no LPT port, so only the standard bases may be named.
expect port-not-parallel 1 \
  "ombrel: port access is refused at 0x60: Windows lists no parallel port, and then only 0x378, 0x278 and 0x3bc are allowed" \
  "$program" "--sim-sram=none --sim-log=keyboard.log" --port=0x60 -c
[ -e "$work/current/keyboard.log" ] && fail "the board was powered for a refused base"
# A port's LPT name takes the base Windows lists for it; Wine lists none.
expect port-lpt-name 1 \
  "ombrel: LPT1: Windows lists no parallel port of that name (it lists none); Device Manager shows them under Ports (COM & LPT)" \
  "$program" "--sim-sram=none --sim-log=lpt.log" --port=lpt1 -c
[ -e "$work/current/lpt.log" ] && fail "the board was powered for an unlisted LPT name"

for stand_in in without-port-functions closed-driver; do
  mkdir -p "$work/$stand_in"
  cp "$windows/src/ombrel.exe" "$windows/stand-in/$stand_in/inpoutx64.dll" "$work/$stand_in/"
done
lacking=$(winepath -w "$work/without-port-functions")'\inpoutx64.dll'
expect library-without-functions 1 \
  "ombrel: $lacking does not export DlPortReadPortUchar and DlPortWritePortUchar, so it is not a port library ombrel can use; put the 64-bit inpoutx64.dll there instead" \
  "$work/without-port-functions" "" -c
closed=$(winepath -w "$work/closed-driver")'\inpoutx64.dll'
# The stand-in ends the run with status 99 at the first access.
expect driver-not-open 1 \
  "ombrel: the port driver of $closed is not open; it is installed by running ombrel once as administrator (right-click the Command Prompt, Run as administrator, then run \"$(winepath -w "$work/closed-driver")\\ombrel.exe\" -o)" \
  "$work/closed-driver" "" -w 10 5

# Not a 64-bit library: here a file that is no program at all, which
# Windows refuses as it refuses a 32-bit DLL.
mkdir -p "$work/not-a-library"
cp "$windows/src/ombrel.exe" "$work/not-a-library/"
echo 'not a library' >"$work/not-a-library/inpoutx64.dll"
expect not-a-64-bit-library 1 \
  "ombrel: cannot load $(winepath -w "$work/not-a-library")\\inpoutx64.dll: it is not a 64-bit library (ombrel.exe needs the 64-bit inpoutx64.dll)" \
  "$work/not-a-library" "" -c

# The older name, and the system folder, are found as well.
mkdir -p "$work/older"
cp "$windows/src/ombrel.exe" "$work/older/"
cp "$windows/board/inpoutx64.dll" "$work/older/dlportio.dll"
system32=$WINEPREFIX/drive_c/windows/system32
cp "$windows/board/inpoutx64.dll" "$system32/inpoutx64.dll"
for where in older alone; do
  got=0
  (cd "$work/current" && OMBREL_SIM_OPTIONS="--sim-sram=none --sim-fault=word=10:c3" \
    wine "$work/$where/ombrel.exe" -r 10 >"$work/found-$where.out" 2>&1 </dev/null) || got=$?
  if [ "$got" = 0 ] && [ "$(without_cr "$work/found-$where.out")" = "Address 10 - c3" ]; then
    echo "ok      library found $( [ $where = older ] && echo 'as dlportio.dll beside ombrel.exe' || echo 'in the system folder')"
  else
    fail "library not used from $where: status $got, $(cat "$work/found-$where.out")"
  fi
done
rm -f "$system32/inpoutx64.dll"

# Runs on one port take turns: each has a board of its own here, so only the
# port's mutex keeps the second waiting, with its notice, until the first ends.
turns=$work/turns
mkdir -p "$turns"
(cd "$turns" && OMBREL_SIM_OPTIONS="--sim-pnp=53 --sim-sram=none --sim-log=first.log --sim-fault=ack-delay=1500" \
  wine "$program/ombrel.exe" -c >first.out 2>&1 </dev/null) &
first=$!
wait_for "$first" has_content "$turns/first.log" || fail "the first run ended before it wrote first.log"
got=0
(cd "$turns" && OMBREL_SIM_OPTIONS="--sim-sram=none" wine "$program/ombrel.exe" -o \
  >second.out 2>second.err </dev/null) || got=$?
wait "$first" || fail "first run on the port: $(cat "$turns/first.out")"
notice="ombrel: waiting for another run on 0x378 ($(winepath -w "$program")\\inpoutx64.dll)"
if [ "$got" = 0 ] && [ "$(without_cr "$turns/second.err")" = "$notice" ]; then
  echo "ok      runs on one port took turns: $notice"
else
  fail "runs on one port: status $got, $(cat "$turns/second.err")"
fi

echo "== Windows' own ways: /?, a file held by another program, the code page"
# /? is -h, for both programs.
usage_text=$(without_cr "$work/cases/usage/windows.out")
wanted_out=$usage_text expect slash-help 0 "" "$program" "--sim-sram=none" "/?"
got=0
(cd "$work/current" && wine "$windows/src/ombrel-sim.exe" "/?" >"$work/sim-slash-help.out" 2>&1 </dev/null) || got=$?
if [ "$got" = 0 ] && without_cr "$work/sim-slash-help.out" | grep -q '^--sim-help  '; then
  echo "ok      ombrel-sim.exe /? prints the usage text"
else
  fail "ombrel-sim.exe /?: status $got, $(head -c 300 "$work/sim-slash-help.out")"
fi
# A file that another program holds without sharing it, read or written.
held=$work/current/held.bin
printf 'held' >"$held"
mkfifo "$work/holder-input"
wine "$windows/tests/windows/hold_file.exe" "$(winepath -w "$held")" <"$work/holder-input" \
  >"$work/holder.out" 2>&1 &
holder=$!
exec 9>"$work/holder-input"
if wait_for "$holder" has_content "$work/holder.out"; then
  held_message="another program has it open and shares it with no one (a sharing violation): close it there, or name another file, and run again"
  wanted_out="couldn't open the file held.bin to read memory from" expect held-file-read 1 \
    "ombrel: cannot open held.bin: $held_message" "$program" "--sim-sram=none" -w -held.bin
  wanted_out="couldn't open the file -held.bin to write memory to" expect held-file-written 1 \
    "ombrel: cannot open held.bin: $held_message" "$program" "--sim-sram=none" -r 0-f -held.bin
  expect held-report 1 "ombrel: cannot write the report held.bin: $held_message" "$program" "--sim-sram=none" --report=held.bin -o
else
  fail "hold_file.exe did not hold $held: $(cat "$work/holder.out")"
fi
exec 9>&-
wait "$holder" || fail "hold_file.exe: $(cat "$work/holder.out")"
[ "$(cat "$held")" = held ] || fail "the held file was changed: $(od -c "$held" | head -3)"
# The docs' /dev/stdout takes the log to standard output on Windows too.
got=0
(cd "$work/current" && wine "$windows/src/ombrel-sim.exe" --sim-pnp=24 --sim-sram=none --sim-log=/dev/stdout -r 3 \
  >"$work/log-to-stdout.out" 2>"$work/log-to-stdout.err" </dev/null) || got=$?
"$sim" --sim-pnp=24 --sim-sram=none --sim-log=/dev/stdout -r 3 >"$work/log-to-stdout.linux" 2>&1 </dev/null
if [ "$got" = 0 ] && cmp -s <(without_cr "$work/log-to-stdout.out") "$work/log-to-stdout.linux" &&
  [ ! -s "$work/log-to-stdout.err" ]; then
  echo "ok      --sim-log=/dev/stdout: the log and the output in order, as on Linux"
else
  fail "--sim-log=/dev/stdout: status $got, $(diff <(without_cr "$work/log-to-stdout.out") "$work/log-to-stdout.linux" | head -5) $(cat "$work/log-to-stdout.err")"
fi
[ -e "$work/current/dev" ] && fail "--sim-log=/dev/stdout made a folder dev"
# With its UTF-8 manifest taken off, and Wine's code page from a Latin-1
# locale, the program says once what it cannot reach.
neutral=$work/neutral
mkdir -p "$neutral"
sed 's/activeCodePage/activeCodePagX/g' "$windows/src/ombrel.exe" >"$neutral/ombrel.exe"
got=0
(cd "$work/current" && LC_ALL=C wine "$neutral/ombrel.exe" -v >"$work/code-page.out" 2>"$work/code-page.err" </dev/null) ||
  got=$?
code_page_error=$(without_cr "$work/code-page.err")
if [ "$got" = 0 ] && [[ $code_page_error == "ombrel: Windows gives this program code page "[0-9]*", not UTF-8 (that needs Windows 10 version 1903 or later), so file names and arguments outside code page "[0-9]*" are not read as they are: keep them to that code page, or run on a newer Windows" ]] &&
  without_cr "$work/code-page.out" | grep -q '^Version 1.3'; then
  echo "ok      another code page: $code_page_error"
else
  fail "another code page: status $got, standard error: $code_page_error"
fi

echo "== the D2XX library's messages, and the adapter listing and choice"
d2xx_source="it comes with FTDI's D2XX driver package (https://ftdichip.com/drivers/d2xx-drivers/), which installs it in the system folder; or put the 64-bit ftd2xx64.dll of the package's zip beside ombrel.exe, renamed ftd2xx.dll"
no_d2xx="ombrel: FTDI adapters need FTDI's D2XX library: looked for ftd2xx.dll in $alone_windows (the folder of ombrel.exe) and $system_windows; $d2xx_source"
# The D2XX test board in the current folder and on PATH would log every access.
cp "$windows/board/ftd2xx.dll" "$work/current/ftd2xx.dll"
expect no-d2xx-library 1 "$no_d2xx" "$alone" "$planted" --port=ftdi -c
WINEPATH=$(winepath -w "$work/current") expect no-d2xx-library-from-path 1 "$no_d2xx" "$alone" \
  "$planted" --port=ftdi -r 10
if [ -e "$work/current/planted.log" ] || [ -e "$work/current/planted.bin" ]; then
  fail "the D2XX library in the current folder or on PATH was loaded"
else
  echo "ok      planted D2XX library not loaded (no board log, no SRAM image)"
fi
mkdir -p "$work/d2xx-without-functions"
cp "$windows/src/ombrel.exe" "$windows/stand-in/d2xx-without-functions/ftd2xx.dll" \
  "$work/d2xx-without-functions/"
expect d2xx-without-functions 1 \
  "ombrel: $(winepath -w "$work/d2xx-without-functions")\ftd2xx.dll does not export FT_CreateDeviceInfoList, FT_GetDeviceInfoList, FT_OpenEx, FT_SetBitMode, FT_GetBitMode, FT_SetLatencyTimer, FT_SetUSBParameters, FT_SetTimeouts, FT_SetBaudRate, FT_Purge, FT_ReadEE, so it is not FTDI's D2XX library; $d2xx_source" \
  "$work/d2xx-without-functions" "" --port=ftdi -c
# Where the driver package puts it.
cp "$windows/board/ftd2xx.dll" "$system32/ftd2xx.dll"
got=0
(cd "$work/current" && OMBREL_SIM_OPTIONS="--sim-sram=none --sim-fault=word=10:c3" \
  wine "$alone/ombrel.exe" --port=ftdi -r 10 >"$work/d2xx-system.out" 2>&1 </dev/null) || got=$?
if [ "$got" = 0 ] && [ "$(without_cr "$work/d2xx-system.out")" = "Address 10 - c3" ]; then
  echo "ok      D2XX library found in the system folder"
else
  fail "D2XX library not used from the system folder: status $got, $(cat "$work/d2xx-system.out")"
fi
rm -f "$system32/ftd2xx.dll"

# A held one is left out of the listing.
plugged="--sim-sram=none --sim-fault=word=10:c3 --sim-adapter=ft232h --sim-adapter=held --sim-adapter=ft2232h --sim-adapter=ft232r"
expect several-adapters 2 \
  "ombrel: 3 FTDI adapters are plugged in: FT232H OMBSIM01 (USB 1-1), FT2232H OMBSIM02 (USB 1-2), FT232R OMBSIM03 (USB 1-3); name one with --port=ftdi:SERIAL" \
  "$program_ftdi" "$plugged --sim-log=listing.log" --port=ftdi -c
[ -e "$work/current/listing.log" ] && fail "an adapter was opened for the listing"
expect unknown-serial 1 \
  "ombrel: no FTDI adapter with serial number FT6ZQ1AB is plugged in; plugged in: FT232H OMBSIM01 (USB 1-1), FT2232H OMBSIM02 (USB 1-2), FT232R OMBSIM03 (USB 1-3)" \
  "$program_ftdi" "$plugged" --port=ftdi:FT6ZQ1AB -r 10
expect channel-of-one-channel-chip 2 \
  "ombrel: FT232R OMBSIM03 (USB 1-3) has one channel, A; name the adapter without one" \
  "$program_ftdi" "$plugged" --port=ftdi:OMBSIM03:b -r 10
# The chapter by its full path: the zip's docs folder beside ombrel.exe.
choosing_an_adapter="$(winepath -w "$program_ftdi" 2>/dev/null)\\docs\\real-ports.md, Choosing an adapter, says which chip to buy and how to wire it"
expect no-adapter 1 \
  "ombrel: no FTDI adapter is plugged in: looked through D2XX for FT232H (0403:6014), FT2232H (0403:6010) and FT232R (0403:6001); the Device Manager lists what is there, under Universal Serial Bus controllers; a chip given the WinUSB driver (by Zadig, for another program) is invisible to D2XX until FTDI's driver is put back on it in the Device Manager; $choosing_an_adapter" \
  "$program_ftdi" "--sim-adapter=none" --port=ftdi -c
expect held-adapter 1 \
  "ombrel: no FTDI adapter with serial number OMBSIM01 is plugged in, nor any other: looked through D2XX for FT232H (0403:6014), FT2232H (0403:6010) and FT232R (0403:6001); the Device Manager lists what is there, under Universal Serial Bus controllers; a chip given the WinUSB driver (by Zadig, for another program) is invisible to D2XX until FTDI's driver is put back on it in the Device Manager; $choosing_an_adapter; 1 FTDI device is held by another program, which D2XX does not describe: end it and try again" \
  "$program_ftdi" "--sim-adapter=held" --port=ftdi:OMBSIM01 -c
# Each form reaches its adapter: the word that only the board behind it holds.
for form in ftdi:OMBSIM01 ftdi:OMBSIM02 ftdi:OMBSIM02:B ftdi:OMBSIM03; do
  wanted_out="Address 10 - c3" expect "choice-$form" 0 "" "$program_ftdi" "$plugged" --port="$form" -r 10
done
# An FT232H without a serial number (a blank EEPROM) is named by its USB
# path and opened by its location.
blank="--sim-sram=none --sim-fault=word=10:c3 --sim-adapter=ft232h --sim-adapter=noserial"
expect several-one-without-serial 2 \
  "ombrel: 2 FTDI adapters are plugged in: FT232H OMBSIM01 (USB 1-1), FT232H with an unreadable serial number (USB 1-2); name one with --port=ftdi:SERIAL, or one without a serial number by its USB path, as --port=ftdi:@1-2" \
  "$program_ftdi" "$blank" --port=ftdi -c
wanted_out="Address 10 - c3" expect choice-by-location 0 "" "$program_ftdi" "$blank" --port=ftdi:@1-2 -r 10
# The module stops answering in the middle of a frame.
wanted_out="Reading from addresses 0 through ff" expect adapter-module-stops 1 \
  "ombrel: the module does not answer on FT232H OMBSIM01 (USB 1-1) while reading the next word (frame 36 of the run, address 22): the acknowledge line (status bit 6, pin 10) did not reach 0; check that the board is powered, the cable is connected and the design with the module is loaded into the Xilinx device" \
  "$program_ftdi" "--sim-sram=none --sim-fault=hang-after=300" --port=ftdi -r 0-ff -stopped.bin

# Runs on one adapter take turns, as on one port.
# The FT232H waits for the module in the chip and streams, so a slow module
# on a bigger memory keeps the first run going. Its SRAM image appears when
# the board is powered, with the adapter open.
(cd "$turns" && OMBREL_SIM_OPTIONS="--sim-pnp=8c --sim-sram=first-ftdi.bin --sim-fault=ack-delay=1000" \
  wine "$program_ftdi/ombrel.exe" --port=ftdi -c >first-ftdi.out 2>&1 </dev/null) &
first=$!
wait_for "$first" has_content "$turns/first-ftdi.bin" || fail "the first run ended before it wrote first-ftdi.bin"
got=0
(cd "$turns" && OMBREL_SIM_OPTIONS="--sim-sram=none" wine "$program_ftdi/ombrel.exe" --port=ftdi -o \
  >second-ftdi.out 2>second-ftdi.err </dev/null) || got=$?
wait "$first" || fail "first run on the adapter: $(cat "$turns/first-ftdi.out")"
notice="ombrel: waiting for another run on FT232H OMBSIM01 (USB 1-1)"
if [ "$got" = 0 ] && [ "$(without_cr "$turns/second-ftdi.err")" = "$notice" ]; then
  echo "ok      runs on one adapter took turns: $notice"
else
  fail "runs on one adapter: status $got, $(cat "$turns/second-ftdi.err")"
fi
messages_done=$(date +%s.%N)

echo "== ombrel-sim.exe: its SRAM under %LOCALAPPDATA%, runs that take turns on it"
simulator=$work/simulator
mkdir -p "$simulator"
cp "$windows/src/ombrel-sim.exe" "$simulator/"
local_app_data=$(winepath -u "$(wine cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')" 2>/dev/null)
default_image=$local_app_data/ombrel-sim/sram-53.bin
rm -f "$default_image"
sim_exe() {
  (cd "$work/current" && wine "$simulator/ombrel-sim.exe" --sim-pnp=53 "$@" </dev/null)
}
# The first run clears the memory slowly; the second, started while the
# first holds the image, writes the last word. Taking turns, the word
# survives; run together, the clear would reach it last and erase it.
sim_exe --sim-log=first.log --sim-fault=ack-delay=400 -c >"$simulator/first.out" 2>&1 &
first=$!
wait_for "$first" has_content "$work/current/first.log" || fail "the first run ended before it wrote first.log"
sim_exe -w 3ff a5 >"$simulator/second.out" 2>&1 || fail "second ombrel-sim.exe run: $(cat "$simulator/second.out")"
wait "$first" || fail "first ombrel-sim.exe run: $(cat "$simulator/first.out")"
word=$(sim_exe -r 3ff 2>&1 | tr -d '\r')
if [ "$word" = "Address 3ff - 5" ] && [ "$(stat -c %s "$default_image" 2>/dev/null)" = 1024 ]; then
  echo "ok      runs took turns on ${default_image#"$WINEPREFIX"/}: $word"
else
  fail "ombrel-sim.exe: '$word', image $(ls -l "$default_image" 2>&1)"
fi
# --sim-help ends with the image it resolves to; a state folder that
# cannot be made names the image and the option that moves it.
help_image=$(sim_exe --sim-help 2>&1 | tr -d '\r' | tail -n 1)
wanted_image="This run's SRAM image: $(winepath -w "$default_image")"
if [ "$help_image" = "$wanted_image" ]; then
  echo "ok      --sim-help: $help_image"
else
  fail "--sim-help ends with '$help_image', not '$wanted_image'"
fi
got=0
# Wine sets %LOCALAPPDATA% itself, so cmd sets it for the run.
unusable=$( (cd "$work/current" &&
  wine cmd /c "set LOCALAPPDATA=Q:&& $(winepath -w "$simulator/ombrel-sim.exe") -r 10" </dev/null) 2>&1 |
  tr -d '\r') || got=$?
[ "$got" = 1 ] || fail "unusable %LOCALAPPDATA%: status $got"
wanted_unusable="ombrel: cannot create folder Q: for the simulated SRAM image Q:\\ombrel-sim\\sram-7c.bin: Path not found; give --sim-sram=FILE to keep it elsewhere"
if [ "$unusable" = "$wanted_unusable" ]; then
  echo "ok      unusable %LOCALAPPDATA%: $unusable"
else
  fail "unusable %LOCALAPPDATA%: '$unusable', wanted '$wanted_unusable'"
fi
# Its log and trace are the Linux simulator's, byte for byte.
traces=$work/traces
mkdir -p "$traces/linux" "$traces/windows"
trace_options=(--sim-pnp=24 --sim-sram=none --sim-data=a6 --sim-log=port.log --sim-vcd=port.vcd)
(cd "$traces/windows" && wine "$simulator/ombrel-sim.exe" "${trace_options[@]}" -w 5 a5 </dev/null |
  tr -d '\r' >out.txt)
(cd "$traces/linux" && "$sim" "${trace_options[@]}" -w 5 a5 </dev/null >out.txt)
if diff -r "$traces/linux" "$traces/windows" >/dev/null; then
  echo "ok      ombrel-sim.exe's log and trace are ombrel-sim's"
else
  fail "ombrel-sim.exe's log or trace differs: $(diff -r "$traces/linux" "$traces/windows" | head -5)"
fi

# With a terminal for its console, standard error shows the progress line.
# Wine redraws its console on the terminal with escape sequences of its own
# and may draw spaces as cursor moves, so both are taken out first.
if command -v script >/dev/null; then
  (cd "$work/current" && script -qec "wine '$simulator/ombrel-sim.exe' --sim-pnp=a4 --sim-sram=none --sim-fault=ack-delay=40 -c" /dev/null \
    </dev/null >"$simulator/console.out" 2>&1) || true
  if sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$simulator/console.out" | tr -d ' ' |
    grep -aq 'clearing:[0-9]*of1048576words,[0-9]*%,0:0[0-9]left'; then
    echo "ok      progress line in the console"
  else
    fail "no progress line in the console: $(tr -d '\033' <"$simulator/console.out" | tail -c 300)"
  fi
else
  echo "SKIPPED: progress line in the console (script is missing)"
fi
simulated=$(date +%s.%N)

echo "== Ctrl-C"
# interrupt NAME FOLDER ARGUMENTS...: ombrel.exe of FOLDER stopped by Ctrl-C
# in the middle of the memory test.
interrupt() {
  local name=$1 folder=$2 interrupt=$work/$1
  shift 2
  mkdir -p "$interrupt"
  # Slow enough that the signal comes in the middle of the memory test.
  (cd "$interrupt" && OMBREL_SIM_OPTIONS="--sim-sram=none --sim-data=a5 --sim-log=port.log --sim-fault=ack-delay=20" \
    exec wine "$folder/ombrel.exe" "$@" -t >"$interrupt.out" 2>"$interrupt.err" </dev/null) &
  local pid=$!
  # Once the board has logged a few thousand accesses the run is under way.
  wait_for "$pid" larger_than "$interrupt/port.log" 100000 || fail "Ctrl-C $name: the run ended before it was under way"
  kill -INT "$pid"
  local got=0 last_write
  wait "$pid" || got=$?
  last_write=$(grep '^W' "$interrupt/port.log" | tail -n 1)
  # An adapter gives the chip back after the run: the flags high, the
  # clock risen, D0-D3 at the UART's ACBUS levels.
  if [ "$(grep '^W' "$interrupt/port.log" | tail -n 3 | tr '\n' ' ')" = "W 378 e5 W 378 f5 W 378 fc " ]; then
    last_write=$(grep '^W' "$interrupt/port.log" | tail -n 4 | head -n 1)
  fi
  if [ "$got" = 130 ] && [ "$last_write" = "W 378 05" ] &&
    [ "$(without_cr "$interrupt.err")" = "ombrel: interrupted by Ctrl-C; the data register's low nibble is set back, its other bits are 0" ]; then
    echo "ok      Ctrl-C $name: status 130, last write $last_write"
  else
    fail "Ctrl-C $name: status $got, last write '$last_write', standard error: $(cat "$interrupt.err")"
  fi
}
interrupt on-the-port "$program"
interrupt on-the-adapter "$program_ftdi" --port=ftdi
interrupted=$(date +%s.%N)

echo "== unit tests cross-built for Windows"
if ! wine "$windows/tests/windows/ombrel_windows_tests.exe" --gtest_brief=1 >"$work/unit.out" 2>&1; then
  cat "$work/unit.out"
  fail "unit tests under Wine"
else
  grep -a 'PASSED\|SKIPPED\|Skipped\|tests from' "$work/unit.out" | tr -d '\r'
fi
finished=$(date +%s.%N)

seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f s", b - a }'; }
echo "== time: prefix $(seconds "$started" "$prefix_ready"), compared commands $(seconds "$prefix_ready" "$compared"), messages $(seconds "$compared" "$messages_done"), ombrel-sim.exe $(seconds "$messages_done" "$simulated"), Ctrl-C $(seconds "$simulated" "$interrupted"), unit tests $(seconds "$interrupted" "$finished"), whole $(seconds "$started" "$finished")"
[ "$failures" = 0 ] || {
  echo "$failures failures"
  exit 1
}
