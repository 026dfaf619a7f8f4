#!/usr/bin/env bash
# Boots Debian's stock kernel under QEMU, whose emulated machine has a
# parallel port at 0x378, and runs ombrel in the guest against the kernel's
# own parport, parport_pc and ppdev drivers.
#   run_real_kernel_test.sh OMBREL_STATIC GUEST_HELPER_STATIC WORK_FOLDER
# Exits 77 (skipped) when a tool is missing, unless OMBREL_REQUIRE_QEMU=1.
set -euo pipefail
ombrel=$1
helper=$2
work=$3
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
for applet in sh mount insmod chmod chgrp cat poweroff; do ln -s busybox "$root/bin/$applet"; done
cp "$ombrel" "$root/bin/ombrel"
cp "$helper" "$root/bin/guest-helper"
cp "$modules/drivers/parport/parport.ko" "$modules/drivers/parport/parport_pc.ko" \
  "$modules/drivers/char/ppdev.ko" "$root/lib/"
cp "$here/guest_init.sh" "$root/init"
chmod 755 "$root/init"
printf 'root:x:0:0::/:/bin/sh\nuser:x:1000:1000::/:/bin/sh\n' >"$root/etc/passwd"
printf 'root:x:0:\nlp:x:7:\nuser:x:1000:\n' >"$root/etc/group"
(cd "$root" && find . | cpio -o -H newc --quiet) | gzip -1 >"$work/initramfs.gz"

start=$(date +%s.%N)
timeout 240 qemu-system-x86_64 -accel tcg -display none -nodefaults -no-reboot -m 256 \
  -serial stdio -parallel "file:$work/parallel.out" -kernel "$vmlinuz" -initrd "$work/initramfs.gz" \
  -append 'console=ttyS0 panic=-1 quiet' </dev/null | tr -d '\r' >"$work/guest.log" || true
end=$(date +%s.%N)
echo "QEMU boot and checks took $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }') s"
cat "$work/guest.log"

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

grep -q '=== guest done' "$work/guest.log" || { echo "FAIL: the guest did not finish"; failures=$((failures + 1)); }
expect nodriver-user 1 "ombrel: cannot reach the parallel port at 0x378: no /dev/parportN has base 0x378" \
  "parport_pc" "ppdev" "needs root or CAP_SYS_RAWIO"
expect direct-v 0 "Version 1.3 - for use with a Korvane board and a PnP Ombrel module in the Xilinx"
expect direct-o 0 "The bits are 3"
expect direct-c 1 "ombrel: the module does not answer on 0x378 (direct I/O):" "stayed at 1"
expect direct-data 0 "data=05"
expect base-addr 0 "888"
expect claim-o 0 "The bits are 3"
expect claim-c 1 "ombrel: the module does not answer on 0x378 (direct I/O, /dev/parport0 claimed):" "stayed at 1"
expect claim-data 0 "data=06"
expect ppdev-v 0 "Version 1.3"
expect ppdev-o 0 "The bits are 3"
expect ppdev-c 1 "ombrel: the module does not answer on /dev/parport0 (ppdev):" "stayed at 1"
expect ppdev-data 0 "data=07"
expect denied 1 "cannot open /dev/parport0: Permission denied" "group lp" "usermod -aG lp"
expect setuid-o 0 "The bits are 3"
expect setuid-c 1 "ombrel: the module does not answer on 0x378 (direct I/O, /dev/parport0 claimed):" "stayed at 1"
expect setuid-data 0 "data=08"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all real-kernel checks passed"
