# Sourced by guest_usb.sh, last: the FT232H exported through the kernel's
# usbip-host by usbipd and attached back through vhci-hcd over loopback, as
# an adapter on another machine would be. The FT232H cases of usb_cases.txt
# (but -t) run through the attached device, each counted by usbmon on its
# bus.

echo "=== usbip"
while read -r module; do insmod "/lib/usb/$module"; done </lib/usb/usbip
ip link set lo up
mkdir -p /var/run
/bin/usbipd -4 >/tmp/usbipd.log 2>&1 &
# 3240 (0CA8) listening, in the kernel's table of TCP sockets.
wait_until grep -q ':0CA8 00000000:0000 0A' /proc/net/tcp
check usbip-bind /bin/usbip bind -b 1-1
check usbip-attach /bin/usbip attach -r 127.0.0.1 -b 1-1
# The attached device is the only FT232H the user may open: the exported
# one stays on its own bus, root's alone.
wait_until [ -e /sys/bus/usb/devices/3-1/devnum ]
usbip_node=/dev/bus/usb/003/$(printf %03d "$(cat /sys/bus/usb/devices/3-1/devnum)")
wait_until [ -e "$usbip_node" ]
chgrp 46 "$usbip_node"
chmod 660 "$usbip_node"
exported=/dev/bus/usb/001/$(printf %03d "$(cat /sys/bus/usb/devices/1-1/devnum)")
chmod 600 "$exported"
check usbip-node ls -ln "$usbip_node"
# A module of its own, powered up anew as the host's ombrel-sim's is.
rm -f /tmp/sram-ft232h.bin

grep -v '^#' /usb/cases.txt | while IFS='|' read -r name chip sim arguments file; do
  [ "$chip" = ft232h ] || continue
  # -t moves 7 MB over the loopback in half a minute, and no kind of
  # traffic that -w and -r do not.
  [ "$name" = h-t ] && continue
  # shellcheck disable=SC2086
  options "$chip" $sim
  [ -z "$file" ] || rm -f "/usb/$file"
  started=$(uptime_ms)
  monitored "usbip-count-$name" "$usbip_node" sh -c \
    "cd /usb && exec /bin/guest-helper runas 1000 1000,46 /bin/ombrel-usb \
      --port=ftdi:OMBSIM01 ${arguments#--port=ftdi } >/tmp/usb.out 2>/tmp/usb.err"
  echo "=== usbip-$name took $(($(uptime_ms) - started)) ms"
  echo "<<< usbip-$name"
  cat /tmp/usb.out
  echo "--- stderr"
  cat /tmp/usb.err
  [ -n "$file" ] && echo "--- $file $(checksum "/usb/$file")"
  echo ">>> usbip-$name status=$status"
done
