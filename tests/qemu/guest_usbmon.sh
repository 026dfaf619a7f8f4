# Sourced by guest_usb.sh: the bulk transfers of a run and their bytes as
# the kernel's usbmon sees them on the bus, for the host to hold against
# what the emulated chip carries for the same run.

mount -t debugfs debugfs /sys/kernel/debug 2>/dev/null
usbmon=/sys/kernel/debug/usb/usbmon

# The events usbmon's text readers of BUS could not keep.
text_lost() { sed -n 's/.* text_lost \([0-9]*\).*/\1/p' "$usbmon/${1}s"; }

# monitored NAME NODE COMMAND...: runs COMMAND while usbmon's text of the
# bus of NODE (/dev/bus/usb/BBB/DDD) is read, and counts the bulk transfers
# to and from that device: those submitted, and the bytes they carried
# (the chip's status bytes included). A GET_STATUS request after the run is
# the mark that the reader has seen everything before it.
# Its variables are its own (mon_): callers keep theirs.
monitored() {
  mon_name=$1
  mon_node=$2
  shift 2
  mon_device=${mon_node##*/}
  mon_bus=${mon_node%/*}
  mon_bus=$((1${mon_bus##*/} - 1000))
  mon_lost=$(text_lost "$mon_bus")
  exec 4<"$usbmon/${mon_bus}u"
  cat <&4 >/tmp/usbmon.txt &
  mon_reader=$!
  "$@" >/tmp/monitored.out 2>&1
  status=$?
  /bin/guest-helper usbstatus "$mon_node"
  wait_until grep -q "S Ci:$mon_bus:$mon_device:0 s 80 00 0000 0000 0002 " /tmp/usbmon.txt
  kill "$mon_reader"
  wait "$mon_reader" 2>/dev/null
  exec 4<&-
  echo "<<< $mon_name"
  awk -v out="Bo:$mon_bus:$mon_device:" -v back="Bi:$mon_bus:$mon_device:" '
    index($4, out) == 1 && $3 == "S" { outTransfers++ }
    index($4, out) == 1 && $3 == "C" { outBytes += $6 }
    index($4, back) == 1 && $3 == "S" { inTransfers++ }
    index($4, back) == 1 && $3 == "C" { inBytes += $6 }
    END { printf "usbmon out-transfers=%d out-bytes=%d in-transfers=%d in-bytes=%d\n",
      outTransfers, outBytes, inTransfers, inBytes }' /tmp/usbmon.txt
  echo "usbmon lost=$(($(text_lost "$mon_bus") - mon_lost))"
  echo ">>> $mon_name status=$status"
}

# counted_run NAME CHIP NODE SIM_OPTIONS ARGUMENTS...: a run of ombrel as a
# member of plugdev, monitored.
counted_run() {
  name=$1
  # shellcheck disable=SC2086
  options "$2" $4
  node=$3
  shift 4
  started=$(uptime_ms)
  monitored "$name" "$node" /bin/guest-helper runas 1000 1000,46 /bin/ombrel-usb "$@"
  echo "=== $name took $(($(uptime_ms) - started)) ms"
}

echo "=== usbmon"
while read -r module; do insmod "/lib/usb/$module"; done </lib/usb/usbmon
for command in t s d; do
  counted_run "usbmon-h-$command" ft232h /dev/bus/usb/001/002 "--sim-pnp=24 --sim-sram=none" \
    --port=ftdi:OMBSIM01 "-$command"
done
# The FT232R's -t and -s take 25 s each at full speed: its -d alone.
counted_run usbmon-r-d ft232r /dev/bus/usb/002/002 "--sim-pnp=24 --sim-sram=none" \
  --port=ftdi:OMBSIM02 -d
