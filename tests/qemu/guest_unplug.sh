# Sourced by guest_usb.sh, last: the FT232H pulled from the bus (its gadget
# unbound from the UDC) in the middle of runs and while a run waits its
# turn. Each case prints what the runs printed and their status, how long
# each took to end after the pull, and whatever they left behind: files in
# their folder, processes.

gadget_h=/sys/kernel/config/usb_gadget/ft232h

pull() { echo "" >"$gadget_h/UDC"; }

# The chip back on its bus, under a new device number, its node given to
# plugdev as before.
replug() {
  echo dummy_udc.0 >"$gadget_h/UDC"
  wait_until [ -e /sys/bus/usb/devices/1-1/devnum ]
  node=/dev/bus/usb/001/$(printf %03d "$(cat /sys/bus/usb/devices/1-1/devnum)")
  wait_until [ -e "$node" ]
  chgrp 46 "$node"
  chmod 660 "$node"
}

# The gadget pulls itself from the bus at the packet that follows the
# session's first 64 KiB of commands, which every pulled run sends: the run
# is certainly in the middle of its work, and waits for the answers to that
# packet (ftdi_gadget.cpp). It prints "pulled N at MS" then.
pull_at=pull-at=65536
pulled_time() { sed -n "s/^pulled $1 at //p" /tmp/ft232h.log; }

# left_behind: the files that were not in /usb before, and ombrel processes.
left_behind() {
  # shellcheck disable=SC2010
  ls -a /usb | grep -vxF -f /tmp/usb-before | sed 's/^/--- left behind: /'
  show_ombrel_processes | sed 's/^/--- left running: /'
}

# pulled_run NAME ARGUMENTS...: a run of ombrel as a member of plugdev, the
# chip pulled by its gadget in the middle of the run (a run that ends
# without the pull sent less than the gadget waits for: said so, and the
# chip pulled then, for the next case).
pulled_run() {
  name=$1
  shift
  options ft232h "$pull_at"
  ls -a /usb >/tmp/usb-before
  session=$(($(sessions ft232h) + 1))
  echo "<<< unplug-$name"
  (cd /usb && exec /bin/guest-helper runas 1000 1000,46 /bin/ombrel-usb "$@") >/tmp/pulled.out 2>&1
  status=$?
  ended_at=$(uptime_ms)
  pulled_at=$(pulled_time "$session")
  if [ -z "$pulled_at" ]; then
    echo "--- the run ended before the pull"
    pull
    pulled_at=$ended_at
  fi
  cat /tmp/pulled.out
  echo "--- ended $((ended_at - pulled_at)) ms after the pull"
  left_behind
  echo ">>> unplug-$name status=$status"
  replug
}

echo "=== unplug"
pulled_run s --port=ftdi:OMBSIM01 -s
pulled_run d --port=ftdi:OMBSIM01 -d
pulled_run r --port=ftdi:OMBSIM01 -r 0-7fff -pulled.bin
pulled_run w --port=ftdi:OMBSIM01 -w -image.bin

# A run waiting its turn when the chip goes: the holder, stopped once it has
# the chip, and the waiter, started then, both end once the holder goes on.
# A holder that ends before it is stopped (a loaded host) is started again.
options ft232h
ls -a /usb >/tmp/usb-before
for try in 1 2 3; do
  rm -f /tmp/holder.out /tmp/waiter.out
  # shellcheck disable=SC2034  # holder_has_chip's
  before=$(sessions ft232h)
  (cd /usb && exec /bin/guest-helper runas 1000 1000,46 /bin/ombrel-usb --port=ftdi:OMBSIM01 \
    -r 0-7fff -held.bin) >/tmp/holder.out 2>&1 &
  holder=$!
  wait_for_run "$holder" holder_has_chip
  kill -STOP "$holder" 2>/dev/null
  holder_stopped && break
  wait "$holder"
  echo "=== unplug-holder: the holder ended before it was stopped (try $try)"
  cat /tmp/holder.out
done
/bin/guest-helper runas 1000 1000,46 /bin/ombrel-usb --port=ftdi:OMBSIM01 -o >/tmp/waiter.out 2>&1 &
waiter=$!
wait_for_run "$waiter" grep -q -e "^ombrel: waiting for another run" -e "^The bits are" /tmp/waiter.out
pull
kill -CONT "$holder"
pulled_at=$(uptime_ms)
wait "$holder"
holder_status=$?
holder_ended=$(uptime_ms)
wait "$waiter"
waiter_status=$?
waiter_ended=$(uptime_ms)
echo "<<< unplug-holder"
cat /tmp/holder.out
echo "--- ended $((holder_ended - pulled_at)) ms after it went on"
echo ">>> unplug-holder status=$holder_status"
echo "<<< unplug-waiter"
cat /tmp/waiter.out
echo "--- ended $((waiter_ended - holder_ended)) ms after the holder"
left_behind
echo ">>> unplug-waiter status=$waiter_status"
replug
check unplug-after /bin/guest-helper runas 1000 1000,46 /bin/ombrel-usb --port=ftdi:OMBSIM01 -o
