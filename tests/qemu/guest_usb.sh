# Sourced by the guest's /init: the FTDI adapter cases. A gadget of the
# kernel's dummy_hcd, built through configfs, takes each of the test's FTDI
# chips (ftdi-gadget behind FunctionFS); the real ombrel reaches it through
# libftdi1, libusb and the kernel's USB host stack.

while read -r module; do
  case $module in
    dummy_hcd.ko) insmod "/lib/usb/$module" num=2 ;;  # two buses, one for each chip
    *) insmod "/lib/usb/$module" ;;
  esac
done </lib/usb/order
mount -t configfs configfs /sys/kernel/config
chmod 777 /usb

# plug NAME CHIP PRODUCT BCD SERIAL SPEED UDC BUS: the chip comes up on
# UDC, and its device node gets what the package's udev rule gives it.
plug() {
  gadget=/sys/kernel/config/usb_gadget/$1
  mkdir "$gadget" "$gadget/strings/0x409" "$gadget/configs/c.1" "$gadget/functions/ffs.$1"
  echo 0x0403 >"$gadget/idVendor"
  echo "$3" >"$gadget/idProduct"
  echo "$4" >"$gadget/bcdDevice"
  echo 0x0200 >"$gadget/bcdUSB"
  echo FTDI >"$gadget/strings/0x409/manufacturer"
  echo "$1" | tr '[:lower:]' '[:upper:]' >"$gadget/strings/0x409/product"
  echo "$5" >"$gadget/strings/0x409/serialnumber"
  echo "$6" >"$gadget/max_speed"
  ln -s "$gadget/functions/ffs.$1" "$gadget/configs/c.1/"
  mkdir -p "/dev/ffs-$1"
  mount -t functionfs "$1" "/dev/ffs-$1"
  /bin/ftdi-gadget "$2" "/dev/ffs-$1" "/tmp/$2.options" "$gadget/UDC" >"/tmp/$2.log" 2>&1 &
  wait_until grep -q '^ready' "/tmp/$2.log" 2>/dev/null
  echo "$7" >"$gadget/UDC"
  node=/dev/bus/usb/00$8/002
  wait_until [ -e "$node" ]
  chgrp 46 "$node"
  chmod 660 "$node"
}

# options CHIP SIM_OPTIONS: the module the chip's next run meets.
options() {
  chip=$1
  shift
  : >"/tmp/$chip.options"
  case " $* " in *" --sim-sram="*) ;; *) echo "--sim-sram=/tmp/sram-$chip.bin" >"/tmp/$chip.options" ;; esac
  for option in "$@"; do echo "$option" >>"/tmp/$chip.options"; done
}

sessions() { grep -c '^session' "/tmp/$1.log"; }

# The time since boot in milliseconds.
uptime_ms() {
  read -r up _ </proc/uptime
  echo $((${up%.*} * 1000 + 1${up#*.} * 10 - 1000))
}
# The holder below has the chip once the chip has been reset for it.
holder_has_chip() { [ "$(sessions ft232h)" -gt "$before" ]; }

# checksum FILE: the MD5 sum of a file a run wrote, or "absent".
checksum() {
  if [ -e "$1" ]; then md5sum <"$1" | cut -d' ' -f1; else echo absent; fi
}

# usb_cases FIRST_CHIP: the cases of usb_cases.txt for that chip, each as
# a member of plugdev, in the folder /usb; standard output and standard
# error apart, and the checksum of the file the run writes.
usb_cases() {
  grep -v '^#' /usb/cases.txt | while IFS='|' read -r name chip sim arguments file; do
    [ "$chip" = "$1" ] || continue
    # shellcheck disable=SC2086
    options "$chip" $sim
    [ -z "$file" ] || rm -f "/usb/$file"
    # Said first: a long run is not a guest gone silent.
    echo "<<< usb-$name"
    started=$(uptime_ms)
    # shellcheck disable=SC2086
    (cd /usb && /bin/guest-helper runas 1000 1000,46 /bin/ombrel-usb $arguments >/tmp/usb.out 2>/tmp/usb.err)
    status=$?
    took=$(($(uptime_ms) - started))
    cat /tmp/usb.out
    echo "--- stderr"
    cat /tmp/usb.err
    [ -n "$file" ] && echo "--- $file $(checksum "/usb/$file")"
    echo ">>> usb-$name status=$status"
    echo "=== usb-$name took $took ms"
  done
}

echo "=== usb"
plug ft232h ft232h 0x6014 0x0900 OMBSIM01 high-speed dummy_udc.0 1
check usb-node ls -ln /dev/bus/usb/001/002
usb_cases ft232h
# What the gadget said beyond its sessions: a gadget that died says why.
grep -v -e '^session' -e '^pulled' -e '^ready' /tmp/ft232h.log | sed 's/^/=== ft232h gadget: /'
options ft232h
check usb-nogroup /bin/guest-helper runas 1001 1001 /bin/ombrel-usb --port=ftdi -o

# Two runs on one adapter: the holder, stopped as soon as it has reset the
# chip, reads the whole memory; the waiter, started then, waits its turn.
rm -f /tmp/holder.out /tmp/waiter.out
before=$(sessions ft232h)
(cd /usb && exec /bin/guest-helper runas 1000 1000,46 /bin/ombrel-usb --port=ftdi -r 0-7fff -turns.bin) \
  >/tmp/holder.out 2>&1 &
holder=$!
wait_for_run "$holder" holder_has_chip
kill -STOP "$holder"
/bin/guest-helper runas 1000 1000,46 /bin/ombrel-usb --port=ftdi -o >/tmp/waiter.out 2>&1 &
waiter=$!
wait_for_run "$waiter" grep -q -e "^ombrel: waiting for another run" -e "^The bits are" /tmp/waiter.out
kill -CONT "$holder"
wait "$holder"
holder_status=$?
wait "$waiter"
waiter_status=$?
echo "<<< usb-turns-holder"
cat /tmp/holder.out
echo "--- turns.bin $(checksum /usb/turns.bin)"
echo ">>> usb-turns-holder status=$holder_status"
echo "<<< usb-turns-waiter"
cat /tmp/waiter.out
echo ">>> usb-turns-waiter status=$waiter_status"

# The second adapter: --port=ftdi no longer says which.
plug ft232r ft232r 0x6001 0x0600 OMBSIM02 full-speed dummy_udc.1 2
check usb-two /bin/guest-helper runas 1000 1000,46 /bin/ombrel-usb --port=ftdi -o
usb_cases ft232r
check usb-sessions grep -c '^session' /tmp/ft232h.log /tmp/ft232r.log

# What the kernel counts, a pull in the middle of runs, and the FT232H
# over USB/IP; each part where the kernel has what it needs.
[ -f /bin/guest-usbmon ] && . /bin/guest-usbmon
. /bin/guest-unplug
[ -f /bin/guest-usbip ] && . /bin/guest-usbip
