# shellcheck shell=bash
# Sourced by run_real_kernel_test.sh once the guest has run: the checks of
# the later USB parts (guest_usbmon.sh, guest_unplug.sh, guest_usbip.sh),
# each where the guest ran it.

# The lines the guest printed for the block NAME but its frame.
inside() { block "$1" | sed '1d;$d'; }
# field NAME KEY: the value of KEY=VALUE in the block NAME.
field() { inside "$1" | sed -n "s/.* $2=\\([0-9]*\\).*/\\1/p" | head -n 1; }

# emulated_counts CHIP SIM_OPTIONS ARGUMENTS...: ombrel-sim's status for the
# run, and the bulk transfers and bytes its emulated chip carried, grouped
# as libftdi makes them: a write in transfers of at most 4096 bytes, a read
# in transfers that end at a packet that is not full, or at 4096 bytes.
emulated_counts() {
  local chip=$1 options=$2 packet=512 status=0
  shift 2
  [ "$chip" = ft232r ] && packet=64
  # shellcheck disable=SC2086
  (cd "$host" && "$sim" --sim-adapter="$chip" $options --sim-usb-log="$host/usb.log" "$@" \
    >/dev/null 2>&1) || status=$?
  awk -v packet="$packet" -v status="$status" '
    $1 == "out" { outTransfers++; outBytes += NF - 1 }
    $1 == "in" {
      size = NF - 1
      if (taken == 0) inTransfers++
      taken += size
      inBytes += size
      if (size < packet || taken >= 4096) taken = 0
    }
    END { printf "status=%d out-transfers=%d out-bytes=%d in-transfers=%d in-bytes=%d\n",
      status, outTransfers, outBytes, inTransfers, inBytes }' "$host/usb.log"
}

# near A B: A within 1% of B.
near() { [ $((($1 > $2 ? $1 - $2 : $2 - $1) * 100)) -le "$2" ]; }

# Every figure must agree within 1%, but the transfers in, which are
# printed beside them: dummy_hcd brings each packet of a transfer out on a
# later tick of its timer, where a real bus takes microseconds, so the
# chip's latency timer sometimes sends the answers to the packets come so
# far in a transfer of their own. The gadget's FT232H waits a tick for the
# rest of a transfer (ftdi_gadget.cpp), which a loaded host can still
# outlast; the FT232R, whose bit-bang transfers often end on a full packet,
# would pay that tick on each. The bytes in are the same either way.
if [ "$usbmon" = 1 ]; then
  echo "The bulk transfers as usbmon counted them in the guest, and as the emulated chip carries them:"
  for case in usbmon-h-t usbmon-h-s usbmon-h-d usbmon-r-d; do
    name=ft232h
    [ "${case#usbmon-r}" = "$case" ] || name=ft232r
    emulated=$(emulated_counts "$name" "--sim-pnp=24 --sim-sram=none" "-${case##*-}")
    expect "$case" "$(sed 's/status=\([0-9]*\).*/\1/' <<<"$emulated")" "usbmon lost=0"
    line="$case:"
    for key in out-transfers out-bytes in-transfers in-bytes; do
      kernel=$(field "$case" "$key")
      counted=$(sed -n "s/.* $key=\\([0-9]*\\).*/\\1/p" <<<"$emulated")
      line="$line $key ${kernel:-none}/$counted"
      [ "$key" = in-transfers ] && [ -n "$kernel" ] && continue
      if [ -z "$kernel" ] || ! near "$kernel" "$counted"; then
        echo "FAIL $case: usbmon counted $key=${kernel:-none}, the emulated chip $counted"
        failures=$((failures + 1))
      fi
    done
    echo "  $line (usbmon/emulated)"
  done
fi

gone="FT232H OMBSIM01 (USB 1-1): the adapter is gone from the USB (unplugged, or its cable or hub let go of it); plug it in and start the run again"
for case in s d r w holder waiter; do
  [ "$case" = waiter ] || expect "unplug-$case" 1 "ombrel: cannot " "$gone"
  refuse "unplug-$case" "--- left behind" "--- left running" "--- the run ended before the pull" \
    "Segmentation"
  echo "unplug-$case $(inside "unplug-$case" | sed -n 's/^--- ended //p')"
done
expect unplug-waiter 1 "ombrel: waiting for another run on FT232H OMBSIM01 (USB 1-1)" \
  "ombrel: cannot open $gone"
expect unplug-after 0

if [ "$usbip" = 1 ]; then
  expect usbip-bind 0
  expect usbip-attach 0
  expect usbip-node 0 "crw-rw----    1 0        46"
  compare_cases usbip ft232h sram-usbip.bin "FT232H OMBSIM01 (USB 3-1)" h-t
  echo "The FT232H cases through USB/IP (vhci-hcd) and directly (dummy_hcd), as usbmon counted them:"
  while IFS='|' read -r name chip _; do
    if [ "$chip" != ft232h ] || [ "$name" = h-t ]; then continue; fi
    took=$(sed -n "s/^=== usbip-$name took \\([0-9]*\\) ms/\\1/p" "$work/guest.log")
    direct=$(sed -n "s/^=== usb-$name took \\([0-9]*\\) ms/\\1/p" "$work/guest.log")
    echo "  $name: $(inside "usbip-count-$name" | sed -n 's/^usbmon //p' | tr '\n' ' ')in ${took:-?} ms (directly ${direct:-?} ms)"
  done <"$here/usb_cases.txt"
fi
