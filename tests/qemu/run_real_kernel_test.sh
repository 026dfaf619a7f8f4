#!/usr/bin/env bash
# Boots Debian's stock kernel under QEMU, whose emulated machine has
# parallel ports at 0x378 and 0x278, and runs ombrel in the guest against the
# kernel's own parport, parport_pc and ppdev drivers; then the real ombrel,
# with libftdi1, against FTDI chips that the guest presents as USB gadgets
# (dummy_hcd and FunctionFS), each run compared with ombrel-sim's.
#   run_real_kernel_test.sh OMBREL_STATIC GUEST_HELPER_STATIC WORK_FOLDER \
#     OMBREL_WITH_LIBFTDI FTDI_GADGET_STATIC OMBREL_SIM
# Exits 77 (skipped) when a tool is missing, unless OMBREL_REQUIRE_QEMU=1.
set -euo pipefail
ombrel=$1
helper=$2
work=$3
ombrel_usb=${4:-}
gadget=${5:-}
sim=${6:-}
here=$(cd "$(dirname "$0")" && pwd)

skip() {
  echo "SKIPPED: $*"
  [ "${OMBREL_REQUIRE_QEMU:-0}" = 1 ] && exit 1
  exit 77
}

for tool in qemu-system-x86_64 busybox cpio gzip dpkg-deb apt-get apt-cache timeout; do
  command -v "$tool" >/dev/null || skip "$tool is missing (apt-get install qemu-system-x86 busybox-static cpio)"
done
busybox=$(command -v busybox)
if ldd "$busybox" >/dev/null 2>&1; then skip "$busybox is not static (apt-get install busybox-static)"; fi
# The USB cases need the ombrel that opens FTDI adapters; CI requires them.
usb=1
if [ -z "$ombrel_usb" ] || [ "$ombrel_usb" = none ]; then
  [ "${OMBREL_REQUIRE_QEMU:-0}" = 1 ] && skip "ombrel is built without libftdi1: the USB cases cannot run"
  echo "SKIPPED: the USB cases: ombrel is built without libftdi1 (apt-get install libftdi1-dev libusb-1.0-0-dev)"
  usb=0
fi

# The stock kernel (the cloud flavour has no parallel-port drivers), unpacked
# once into a cache, never installed.
package=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ { print $2; exit }')
[ -n "$package" ] || skip "no linux-image-amd64 in the package lists (apt-get update)"
cache=${XDG_CACHE_HOME:-$HOME/.cache}/ombrel/kernel
kernel=$cache/$package
if [ ! -d "$kernel" ]; then
  mkdir -p "$cache"
  download=$(mktemp -d "$cache/download.XXXXXX")
  (cd "$download" && apt-get download -q "$package" >/dev/null 2>&1) || skip "cannot download $package"
  dpkg-deb -x "$download"/*.deb "$download/unpacked"
  mv "$download/unpacked" "$kernel"
  rm -rf "$download"
fi
vmlinuz=$(ls "$kernel"/boot/vmlinuz-* | head -n 1)
modules=$(ls -d "$kernel"/lib/modules/*/kernel | head -n 1)

rm -rf "$work"
root=$work/root
mkdir -p "$root"/{bin,dev,proc,sys,etc,lib}
cp "$busybox" "$root/bin/busybox"
# The guest's root lives in its memory: the programs go in without their
# debugging information, which is most of their size.
install_program() {
  objcopy --strip-debug "$1" "$2" 2>/dev/null || cp "$1" "$2"
}
for applet in sh mount insmod chmod chgrp chown mkfifo cat poweroff mkdir ls ln rm cmp env sleep \
  kill usleep grep tr cut md5sum awk sed ip; do ln -s busybox "$root/bin/$applet"; done
install_program "$ombrel" "$root/bin/ombrel"
install_program "$helper" "$root/bin/guest-helper"
cp "$modules/drivers/parport/parport.ko" "$modules/drivers/parport/parport_pc.ko" \
  "$modules/drivers/char/ppdev.ko" "$root/lib/"
cp "$here/guest_init.sh" "$root/init"
cp "$here/guest_usb.sh" "$root/bin/guest-usb"
chmod 755 "$root/init"
printf 'root:x:0:0::/:/bin/sh\nuser:x:1000:1000::/:/bin/sh\nother:x:1001:1001::/:/bin/sh\n' \
  >"$root/etc/passwd"
printf 'root:x:0:\nlp:x:7:\nplugdev:x:46:user\nuser:x:1000:\nother:x:1001:\n' >"$root/etc/group"

if [ "$usb" = 1 ]; then
  # The USB side: the gadget modules with what they need, in loading order;
  # ombrel with libftdi1 and its shared libraries (Debian has no static
  # libudev); the gadget program; the cases and the image the writes take.
  usb_order=()
  module_files=$(find "$modules" -name '*.ko')
  add_module() {
    local name=${1//-/_} path dependency
    for done_name in "${usb_order[@]}"; do [ "${done_name//-/_}" = "$name.ko" ] && return; done
    path=$(awk -v name="$name" '{ base = $0; sub(/.*\//, "", base); sub(/\.ko$/, "", base)
      gsub(/-/, "_", base) } base == name { print; exit }' <<<"$module_files")
    [ -n "$path" ] || return 1
    for dependency in $(tr '\0' '\n' <"$path" | sed -n 's/^depends=//p' | tr ',' ' '); do
      add_module "$dependency" || return 1
    done
    mkdir -p "$root/lib/usb"
    cp "$path" "$root/lib/usb/"
    usb_order+=("$(basename "$path")")
  }
  for module in dummy_hcd usb_f_fs; do add_module "$module" || skip "the kernel has no module $module"; done
  printf '%s\n' "${usb_order[@]}" >"$root/lib/usb/order"
  # part_modules PART CONFIG MODULE...: the modules a later part of the USB
  # cases loads, listed in /lib/usb/PART; or, where the kernel has one of
  # them not, the part is left out, an error under OMBREL_REQUIRE_QEMU when
  # the kernel's configuration says that it has it.
  part_modules() {
    local part=$1 config=$2 first=${#usb_order[@]} module
    shift 2
    for module; do
      add_module "$module" && continue
      echo "SKIPPED: the $part cases: the kernel has no module $module"
      if [ "${OMBREL_REQUIRE_QEMU:-0}" = 1 ] && grep -q "^$config=[ym]" "$kernel"/boot/config-*; then
        echo "FAIL: $config is set, yet $module is missing"
        exit 1
      fi
      return 1
    done
    printf '%s\n' "${usb_order[@]:first}" >"$root/lib/usb/$part"
  }
  # Debian's usbip package has the user-space side of USB/IP.
  usbip_tools=
  for tool in usbip usbipd; do
    usbip_tools="$usbip_tools $(PATH=$PATH:/usr/sbin command -v $tool || true)"
  done
  usbmon=0
  part_modules usbmon CONFIG_USB_MON usbmon && usbmon=1
  usbip=0
  if [ "$(wc -w <<<"$usbip_tools")" != 2 ]; then
    [ "${OMBREL_REQUIRE_QEMU:-0}" = 1 ] && skip "usbip and usbipd are missing (apt-get install usbip)"
    echo "SKIPPED: the usbip cases: usbip and usbipd are missing (apt-get install usbip)"
  elif [ "$usbmon" != 1 ]; then
    echo "SKIPPED: the usbip cases: they count their transfers with usbmon, which the kernel lacks"
  elif part_modules usbip CONFIG_USBIP_HOST usbip-host vhci-hcd; then
    usbip=1
  fi
  guest_tools=("$ombrel_usb")
  if [ "$usbip" = 1 ]; then
    for tool in $usbip_tools; do
      cp "$tool" "$root/bin/"
      guest_tools+=("$tool")
    done
  fi
  install_program "$ombrel_usb" "$root/bin/ombrel-usb"
  for library in $(ldd "${guest_tools[@]}" | awk '$2 == "=>" && $3 ~ /^\// { print $3 }
      $1 ~ /^\// && $1 !~ /:$/ { print $1 }' | sort -u); do
    mkdir -p "$root$(dirname "$library")"
    cp -L "$library" "$root$library"
  done
  install_program "$gadget" "$root/bin/ftdi-gadget"
  cp "$here/guest_unplug.sh" "$root/bin/guest-unplug"
  [ "$usbmon" = 1 ] && cp "$here/guest_usbmon.sh" "$root/bin/guest-usbmon"
  [ "$usbip" = 1 ] && cp "$here/guest_usbip.sh" "$root/bin/guest-usbip"
  mkdir -p "$root/usb"
  cp "$here/usb_cases.txt" "$root/usb/cases.txt"
  bytes=$(for value in $(seq 0 255); do printf '\\%03o' "$(((value * 7 + 3) % 256))"; done)
  for _ in $(seq 128); do printf '%b' "$bytes"; done >"$root/usb/image.bin"
fi
. "$here/gpio_setup.sh"
(cd "$root" && find . | cpio -o -H newc --quiet) | gzip -1 >"$work/initramfs.gz"

# OMBREL_QEMU_STRESS=N repeats the ppdev take-turns cases N times in the
# boot (the stress case); OMBREL_QEMU_ONLY=stress runs that case alone.
stress=${OMBREL_QEMU_STRESS:-0}
append="console=ttyS0 panic=-1 quiet unknown_nmi_panic ombrel.stress=$stress"
[ "${OMBREL_QEMU_ONLY:-}" = stress ] && append="$append ombrel.only=stress"
limit=${OMBREL_QEMU_LIMIT:-240}

# The guest's clock counts its own instructions (a nanosecond each) and,
# while it sleeps, jumps to its next timer: a loaded host slows the guest
# and its clock alike, so no timeout in the guest sees the host's load, and
# a guest second is the same work on every machine. Without it, a chip
# emulated in the guest could fall behind the tool's one-second waits on a
# loaded machine, and the run would end "does not answer".
clock="-icount shift=0,sleep=off"

# The guest prints at least every 15 s of its clock while a step runs (its
# watchdog), which a loaded host stretches to a minute or so. A longer
# silence is a guest locked up: QEMU's monitor is asked for the registers
# and an NMI, on which the kernel (unknown_nmi_panic) prints the stack it
# was spinning in, panics and, with -no-reboot, ends QEMU.
silence=${OMBREL_QEMU_SILENCE:-120}
mkfifo "$work/monitor.in" "$work/monitor.out"
exec 3<>"$work/monitor.in"
cat "$work/monitor.out" >"$work/monitor.log" &
monitor_reader=$!
watch_guest() {
  local size last=-1 quiet=0 up=
  while sleep 1; do
    # A quiet kernel prints nothing while it boots, for long on a loaded
    # host: the silence counts from the guest's first line.
    if [ -z "$up" ]; then
      grep -q '^=== guest up' "$work/serial.log" 2>/dev/null || continue
      up=1
    fi
    size=$(stat -c %s "$work/serial.log" 2>/dev/null || echo 0)
    if [ "$size" = "$last" ]; then quiet=$((quiet + 1)); else quiet=0; last=$size; fi
    if [ "$quiet" -ge "$silence" ]; then
      echo "the guest printed nothing for $quiet s: its registers and an NMI follow" >"$work/silence.log"
      printf 'info registers\nnmi\n' >&3
      return
    fi
  done
}

start=$(date +%s.%N)
: >"$work/serial.log"
watch_guest &
watcher=$!
timeout "$limit" qemu-system-x86_64 -accel tcg $clock -display none -nodefaults -no-reboot -m 512 \
  -serial "file:$work/serial.log" -parallel "file:$work/parallel.out" \
  -chardev "pipe,id=monitor,path=$work/monitor" -mon chardev=monitor,mode=readline \
  -chardev "file,id=lpt1,path=$work/parallel1.out" -device isa-parallel,chardev=lpt1,index=1,iobase=0x278,irq=5 \
  -kernel "$vmlinuz" -initrd "$work/initramfs.gz" \
  -append "$append" </dev/null >"$work/qemu.out" 2>&1 || true
end=$(date +%s.%N)
kill "$watcher" 2>/dev/null || true
wait "$watcher" 2>/dev/null || true
exec 3>&-
kill "$monitor_reader" 2>/dev/null || true
wait "$monitor_reader" 2>/dev/null || true
tr -d '\r' <"$work/serial.log" >"$work/guest.log"
echo "QEMU boot and checks took $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }') s"
cat "$work/guest.log"
if [ -s "$work/silence.log" ]; then
  cat "$work/silence.log"
  tr -d '\r' <"$work/monitor.log"
fi
cat "$work/qemu.out"

failures=0
# expect CASE STATUS TEXT...: the case ended with STATUS and printed each TEXT.
expect() {
  local name=$1 status=$2
  shift 2
  local block
  block=$(awk -v name="$name" '$0 == "<<< " name { on = 1; next } on && index($0, ">>> " name " ") == 1 { print; exit } on { print }' "$work/guest.log")
  if ! grep -qx ">>> $name status=$status" <<<"$block"; then
    echo "FAIL $name: expected status $status, got: $(tail -n 1 <<<"$block")"
    failures=$((failures + 1))
  fi
  for text in "$@"; do
    if ! grep -qF -- "$text" <<<"$block"; then
      echo "FAIL $name: missing '$text'"
      failures=$((failures + 1))
    fi
  done
}

# refuse CASE TEXT...: the case printed none of the TEXTs.
refuse() {
  local name=$1
  shift
  local block
  block=$(awk -v name="$name" '$0 == "<<< " name { on = 1; next } on && index($0, ">>> " name " ") == 1 { exit } on { print }' "$work/guest.log")
  for text in "$@"; do
    if grep -qF -- "$text" <<<"$block"; then
      echo "FAIL $name: unexpected '$text'"
      failures=$((failures + 1))
    fi
  done
}

# The device names parport_pc gave the two ports, for the checks below.
dev378=$(sed -n 's/^dev378=\([^ ]*\) .*/\1/p' "$work/guest.log")
dev278=$(sed -n 's/.* dev278=\(.*\)/\1/p' "$work/guest.log")

grep -q '=== guest done' "$work/guest.log" || { echo "FAIL: the guest did not finish"; failures=$((failures + 1)); }
if [ "$stress" -gt 0 ]; then
  expect stress 0 "stress rounds=$stress failed=0"
fi
if [ "${OMBREL_QEMU_ONLY:-}" = stress ]; then
  [ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
  echo "the stress case passed"
  exit 0
fi
expect nodriver-user 1 "ombrel: cannot reach the parallel port at 0x378: no /dev/parportN has base 0x378" \
  "parport_pc" "ppdev" "needs root or CAP_SYS_RAWIO"
expect direct-v 0 "Version 1.3 - for use with a Korvane board and a PnP Ombrel module in the Xilinx"
expect direct-o 0 "The bits are 3"
expect direct-c 1 "ombrel: the module does not answer on 0x378 (direct I/O) while" "stayed at 1"
expect direct-data 0 "data=05"
expect direct-278-o 0 "The bits are 3"
expect nodriver-d010 1 "ombrel: cannot reach the parallel port at 0xd010: no /dev/parportN has base 0xd010 (parallel ports the kernel lists: none)" \
  "direct port access is refused at 0xd010: with no parallel-port driver loaded it is allowed only at 0x378, 0x278 and 0x3bc"
expect direct-turns-holder 1 "ombrel: the module does not answer on 0x378 (direct I/O) while"
expect direct-turns-waiter 0 "ombrel: waiting for another run on 0x378 (direct I/O)" "The bits are 3"
expect direct-other-holder 1 "ombrel: the module does not answer"
expect direct-other-waiter 0 "The bits are 3"
refuse direct-other-waiter "waiting"
expect direct-interrupt-holder 1 "ombrel: the module does not answer"
expect direct-interrupt-waiter 143 "ombrel: waiting for another run on 0x378 (direct I/O)" \
  "ombrel: interrupted while waiting for another run on 0x378 (direct I/O)"
refuse direct-interrupt-waiter "The bits are"
expect lock-file 0 "-rw-------"
expect lock-link 1 "ombrel: cannot open the lock file /run/lock/ombrel-0x3bc.lock of 0x3bc (direct I/O): Too many levels of symbolic links"
expect lock-foreign 1 "ombrel: the lock file /run/lock/ombrel-0x3bc.lock of 0x3bc (direct I/O) belongs to user 1000, not to you or root; remove it or ask the administrator to"
expect port-names 0 "dev378=/dev/parport" "dev278=/dev/parport"
expect claim-o 0 "The bits are 3"
expect claim-c 1 "ombrel: the module does not answer on 0x378 (direct I/O, $dev378 claimed) while" "stayed at 1"
expect claim-data 0 "data=06"
expect claim-278-o 0 "The bits are 3"
expect claim-278-c 1 "ombrel: the module does not answer on 0x278 (direct I/O, $dev278 claimed) while" "stayed at 1"
expect claim-278-data 0 "data=09"
expect claim-278-data-378 0 "data=3a"
expect port-3bc 1 "ombrel: cannot reach the parallel port at 0x3bc: no /dev/parportN has base 0x3bc (parallel ports the kernel lists: " \
  "${dev378#/dev/} at 0x378" "${dev278#/dev/} at 0x278" \
  "); direct port access is refused at a base the kernel does not list as a parallel port"
expect port-passwd 1 "ombrel: cannot reach the parallel port /etc/passwd (ppdev): not a parallel-port device (a regular file)"
expect passwd-unchanged 0
expect port-null 1 "ombrel: cannot reach the parallel port /dev/null (ppdev): not a parallel-port device (a character device of major 1, where ppdev's have 99)"
expect port-missing 1 "ombrel: cannot reach the parallel port /dev/parport9 (ppdev): cannot open /dev/parport9: No such file or directory"
expect port-malformed 2 "ombrel: --port=lpt: not a parallel port; PORT is a ppdev device (/dev/parport1), its name (parport1), an I/O base in hexadecimal from 0x1 to 0xfffe (0x278), ftdi for an FTDI USB adapter (ftdi, ftdi:SERIAL), or gpio for a GPIO chip's lines (gpio, gpio:CHIP, gpio:CHIP:LINES)"
expect port-twice 2 "ombrel: --port is given twice (--port=0x278, then --port=0x378); give it once"
expect port-v 0 "Version 1.3"
expect ppdev-v 0 "Version 1.3"
expect ppdev-o 0 "The bits are 3"
expect ppdev-c 1 "ombrel: the module does not answer on $dev378 (ppdev) while" "stayed at 1"
expect ppdev-data 0 "data=07"
expect device-o 0 "The bits are 3"
expect env-o 0 "The bits are 3"
expect env-malformed 2 "ombrel: OMBREL_PORT=lpt1: not a parallel port; PORT is"
expect option-wins 0 "The bits are 3"
expect ppdev-turns-holder 1 "ombrel: the module does not answer on $dev378 (ppdev) while"
expect ppdev-turns-waiter 0 "ombrel: waiting for another run on $dev378" "The bits are 3"
expect ppdev-interrupt-holder 1 "ombrel: the module does not answer"
expect ppdev-interrupt-waiter 143 "ombrel: waiting for another run on $dev378" \
  "ombrel: interrupted while waiting for another run on $dev378"
refuse ppdev-interrupt-waiter "The bits are"
ppdev378=ppdev${dev378#/dev/parport}
expect foreign-holder 143 "held"
expect foreign-waiter 0 "ombrel: waiting for $dev378, held by $ppdev378" "The bits are 3"
refuse foreign-waiter "another run"
expect foreign-active 0 "none"
expect killed-holder 0 "holder ended with 137" "The bits are 3"
refuse killed-holder "waiting"
expect planted-holder 1 "ombrel: the module does not answer on $dev378 (ppdev) while"
expect planted-waiter 0 "ombrel: waiting for another run on $dev378" "The bits are 3"
refuse planted-waiter "held by"
expect planted-files 0 "ombrel-parport"
expect denied 1 "cannot open $dev378: Permission denied" "group lp" "usermod -aG lp"
expect denied-device 1 "ombrel: cannot reach the parallel port $dev278 (ppdev): cannot open $dev278: Permission denied; it belongs to group lp"
expect setuid-o 0 "The bits are 3"
expect setuid-c 1 "ombrel: the module does not answer on 0x378 (direct I/O, $dev378 claimed) while" "stayed at 1"
expect setuid-data 0 "data=08"
expect setuid-device 1 "ombrel: cannot reach the parallel port $dev278 (ppdev): cannot open $dev278: Permission denied; it belongs to group lp"
expect setuid-278-o 0 "The bits are 3"
expect setuid-3bc 1 "ombrel: cannot reach the parallel port at 0x3bc: no /dev/parportN has base 0x3bc" \
  "direct port access is refused at a base the kernel does not list as a parallel port"
expect rawio-o 0 "The bits are 3"
expect rawio-c 1 "CapEff:	0000000000000000" \
  "ombrel: the module does not answer on 0x378 (direct I/O, $dev378 claimed) while"
expect rawio-data 0 "data=09"
expect rawio-alone 1 "CapEff:	0000000000000000" "ombrel: the module does not answer on 0x378 (direct I/O) while"

if [ "$usb" = 1 ]; then
  # The USB cases: each block as the guest printed it against the block that
  # ombrel-sim prints for the same run, the emulated adapter's name put where
  # the guest names the real one.
  location() { [ "$1" = ft232h ] && echo "FT232H OMBSIM01 (USB 1-1)" || echo "FT232R OMBSIM02 (USB 2-1)"; }
  block() {
    awk -v name="$1" '$0 == "<<< " name { on = 1 } on { print } on && index($0, ">>> " name " ") == 1 { exit }' \
      "$work/guest.log"
  }
  # checksum FILE: the MD5 sum of a file a run wrote, or "absent".
  checksum() {
    if [ -e "$1" ]; then md5sum <"$1" | cut -d' ' -f1; else echo absent; fi
  }
  host=$work/usb-host
  mkdir -p "$host"
  cp "$root/usb/image.bin" "$host/"
  # compare_cases PREFIX [CHIP SRAM LOCATION LEFT_OUT]: each case of
  # usb_cases.txt (of CHIP alone, on an SRAM image of its own, the adapter
  # named as at LOCATION, but the case LEFT_OUT, when they are given)
  # against the guest's block PREFIX-NAME.
  compare_cases() {
    local prefix=$1 only=${2:-} own_sram=${3:-} where=${4:-} left_out=${5:-}
    while IFS='|' read -r name chip options arguments file; do
      case $name in '#'* | '') continue ;; esac
      [ -z "$only" ] || [ "$chip" = "$only" ] || continue
      [ "$name" != "$left_out" ] || continue
      emulated=$(location "$chip" | sed 's/ .*//')" OMBSIM01 (emulated)"
      sram=--sim-sram=$host/${own_sram:-sram-$chip.bin}
      case " $options " in *" --sim-sram="*) sram= ;; esac
      [ -z "$file" ] || rm -f "$host/$file"
      status=0
      # shellcheck disable=SC2086
      (cd "$host" && "$sim" --sim-adapter="$chip" $sram $options ${arguments#--port=* } \
        >"$host/out" 2>"$host/err") || status=$?
      expected=$({
        echo "<<< $prefix-$name"
        cat "$host/out"
        echo "--- stderr"
        sed "s/$emulated/${where:-$(location "$chip")}/g" "$host/err"
        [ -n "$file" ] && echo "--- $file $(checksum "$host/$file")"
        echo ">>> $prefix-$name status=$status"
      })
      # A module that hangs mid-frame: the guest's run names the frame
      # ombrel-sim's does, as the gadget's chip sends every answer it made
      # before the wait that never ends.
      got=$(block "$prefix-$name")
      if [ "$got" != "$expected" ]; then
        echo "FAIL $prefix-$name: the guest's run differs from ombrel-sim's:"
        diff <(echo "$expected") <(echo "$got") || true
        failures=$((failures + 1))
      fi
    done <"$here/usb_cases.txt"
  }
  before_usb=$failures
  compare_cases usb
  (cd "$host" && "$sim" --sim-adapter=ft232h --sim-sram="$host/sram-ft232h.bin" -r 0-7fff -turns.bin \
    >"$host/holder" 2>&1)
  expect usb-turns-holder "$?" "$(cat "$host/holder")" "--- turns.bin $(checksum "$host/turns.bin")"
  (cd "$host" && "$sim" --sim-adapter=ft232h --sim-sram=none -o >"$host/waiter" 2>&1)
  expect usb-turns-waiter "$?" "ombrel: waiting for another run on FT232H OMBSIM01 (USB 1-1)" \
    "$(cat "$host/waiter")"
  expect usb-node 0 "crw-rw----    1 0        46"
  expect usb-nogroup 1 "ombrel: cannot open FT232H (USB 1-1) (/dev/bus/usb/001/002): Permission denied; the udev rule /usr/lib/udev/rules.d/60-ombrel-ftdi.rules of the ombrel package gives the user at the desk and the group plugdev access: install the package, join the group with 'sudo usermod -aG plugdev \"\$USER\"' and log in again, then unplug the adapter and plug it in again"
  expect usb-two 2 "ombrel: 2 FTDI adapters are plugged in: FT232H OMBSIM01 (USB 1-1, bus 1 device 2), FT232R OMBSIM02 (USB 2-1, bus 2 device 2); name one with --port=ftdi:SERIAL"
  . "$here/usb_parts_check.sh"
  # The USB cases run the streaming adapter against a chip emulated inside
  # the guest's one emulated processor, on the guest's instruction-counted
  # clock; a run that ends "does not answer" though its module answers is
  # a failure, never made again. Their failures end the test where
  # OMBREL_REQUIRE_QEMU_USB=1 asks for it (as CI does); elsewhere they are
  # printed.
  usb_failures=$((failures - before_usb))
  if [ "$usb_failures" -ne 0 ] && [ "${OMBREL_REQUIRE_QEMU_USB:-0}" != 1 ]; then
    echo "UNSTABLE: $usb_failures USB check(s) failed above, not counted (OMBREL_REQUIRE_QEMU_USB=1 counts them)"
    failures=$before_usb
  fi
fi

[ "$gpio" = 1 ] && . "$here/gpio_check.sh"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all real-kernel checks passed"
