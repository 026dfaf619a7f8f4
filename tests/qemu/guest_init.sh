#!/bin/sh
# /init of the test guest: runs ombrel against the kernel's parallel-port
# drivers in each way it can reach a port, on the ports at 0x378 and 0x278,
# then against FTDI chips on USB (guest_usb.sh), then powers off.
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /run/lock /tmp
chmod 1777 /run/lock /tmp

# A step that lasts past 15 s is merely slow or stuck in the kernel: every
# 15 s the watchdog prints each ombrel process's state, wait channel and
# kernel stack, so the log says where. (A guest that locks up prints
# nothing; the host asks QEMU for an NMI then.)
show_ombrel_processes() {
  for folder in /proc/[0-9]*; do
    case "$(cat "$folder/comm" 2>/dev/null)" in
      ombrel*) ;;
      *) continue ;;
    esac
    echo "--- pid ${folder#/proc/}: $(grep '^State:' "$folder/status" 2>/dev/null)" \
      "wchan=$(cat "$folder/wchan" 2>/dev/null)"
    cat "$folder/stack" 2>/dev/null
  done
}
watch_step() {
  (
    seconds=0
    while sleep 15; do
      seconds=$((seconds + 15))
      echo "=== watchdog: $1 still running after $seconds s"
      show_ombrel_processes
    done
  ) &
  watchdog=$!
}
end_watch() {
  kill "$watchdog" 2>/dev/null
  wait "$watchdog" 2>/dev/null
}

check() {
  name=$1
  shift
  echo "<<< $name"
  watch_step "$name"
  "$@" 2>&1
  status=$?
  end_watch
  echo ">>> $name status=$status"
}
as_user() { /bin/guest-helper runas 1000 "$@"; }

# wait_until COMMAND...: polls COMMAND until it succeeds, for as long as a
# slow guest on a loaded host may take; a wait that lasts says every 30 s
# what it waits for, and one that never ends gives up after 5 minutes, so
# that the cases after it still run within the test's own time limit.
wait_until() {
  polls=0
  while ! "$@"; do
    polls=$((polls + 1))
    [ $((polls % 300)) -ne 0 ] || echo "=== still waiting for: $*"
    [ "$polls" -lt 3000 ] || {
      echo "=== gave up waiting for: $*"
      return 1
    }
    sleep 0.1
  done
}

# alive PID: the process runs (an ended one not yet waited for is a zombie).
alive() {
  case "$(grep '^State:' "/proc/$1/status" 2>/dev/null)" in
    '' | *Z*) return 1 ;;
  esac
}

# wait_for_run PID COMMAND...: polls COMMAND until it succeeds while the
# process PID runs; fails when PID ended without it.
wait_for_run() {
  run_pid=$1
  shift
  while ! "$@"; do
    alive "$run_pid" || {
      "$@"
      return
    }
    sleep 0.1
  done
}

# The holder of take_turns has its port once its first clock value is on
# the data register of 0x378, which was poked to a5 before. Read with in
# alone: a ppdev claim would wait for the holder's.
holder_has_port() { port_taken a5; }
port_taken() { [ "$(/bin/guest-helper rawpeek)" != "data=$1" ]; }

# Whether the process $holder is stopped; not when it has ended.
holder_stopped() {
  while :; do
    state=$(grep '^State:' "/proc/$holder/status" 2>/dev/null)
    case "$state" in
      *T*) return 0 ;;
      '' | *Z*) return 1 ;;
    esac
    usleep 50000
  done
}

# take_turns NAME HOLDER WAITER: HOLDER (a command line) takes its port and
# is stopped there (once HOLDER_READY, a command, succeeds: holder_has_port
# by default); WAITER is started then. Once WAITER has shown whether it
# waits (its notice, or its answer), HOLDER goes on (or, with WAITER_SIGNAL
# set, WAITER gets that signal first; with HOLDER_SIGNAL set, HOLDER gets
# that signal then) and both finish. Word splitting of the
# command lines is intended. The signal is SIGTERM: a background job of a
# script starts with SIGINT ignored, and the tool leaves a signal ignored at
# start ignored.
take_turns() {
  name=$1
  watch_step "$name"
  # On a loaded host the holder may end (its module's 1 s timeout) before
  # it is stopped: then the case is run again.
  for try in 1 2 3; do
    # A background job's redirection is made in the job: no stale output
    # may be read for the new one's.
    rm -f /tmp/holder.out /tmp/waiter.out
    /bin/guest-helper poke a5
    # shellcheck disable=SC2086
    $2 >/tmp/holder.out 2>&1 &
    holder=$!
    # shellcheck disable=SC2086
    wait_for_run "$holder" ${HOLDER_READY:-holder_has_port}
    kill -STOP "$holder" 2>/dev/null
    holder_stopped && break
    wait "$holder"
    echo "=== $name: the holder ended before it was stopped (try $try)"
  done
  # shellcheck disable=SC2086
  $3 >/tmp/waiter.out 2>&1 &
  waiter=$!
  wait_for_run "$waiter" grep -q -e "^ombrel: waiting for " -e "^The bits are" /tmp/waiter.out 2>/dev/null
  [ -n "$WAITER_SIGNAL" ] && kill "-$WAITER_SIGNAL" "$waiter"
  kill -CONT "$holder"
  [ -n "$HOLDER_SIGNAL" ] && kill "-$HOLDER_SIGNAL" "$holder"
  wait "$holder"
  holder_status=$?
  wait "$waiter"
  waiter_status=$?
  end_watch
  [ -n "$QUIET_TURNS" ] && return
  echo "<<< $name-holder"
  cat /tmp/holder.out
  echo ">>> $name-holder status=$holder_status"
  echo "<<< $name-waiter"
  cat /tmp/waiter.out
  echo ">>> $name-waiter status=$waiter_status"
}

# parport_pc numbers the two ports in the order it finds them. (A base-addr
# file answers only a read from its start, so no shell read of it.)
device_at() {
  for file in /proc/sys/dev/parport/parport*/base-addr; do
    value=$(cat "$file")
    base=${value%%[!0-9]*}
    folder=${file%/base-addr}
    [ "$base" = "$1" ] && echo "/dev/${folder##*/}"
  done
}
load_drivers() {
  insmod /lib/parport.ko
  insmod /lib/parport_pc.ko
  insmod /lib/ppdev.ko
  dev378=$(device_at 888)
  dev278=$(device_at 632)
  name278=${dev278#/dev/}
}
give_devices_to_lp() {
  chgrp lp "$dev378" "$dev278"
  chmod 660 "$dev378" "$dev278"
}

# turns_again ROUNDS: the two ppdev take_turns cases, plain and
# interrupted, ROUNDS times each, as the stress case "stress". Each round
# prints one line; a round whose runs did not end as the single cases do
# prints their output. Two runs meeting in the kernel's wait list could
# lock the guest up here.
turns_again() {
  [ "${1:-0}" -gt 0 ] || return 0
  echo "<<< stress"
  round=1
  failed=0
  QUIET_TURNS=1
  while [ "$round" -le "$1" ]; do
    take_turns stress-turns "/bin/guest-helper runas 1000 1000,7 /bin/ombrel --port=${dev378#/dev/} -c" \
      "/bin/guest-helper runas 1000 1000,7 /bin/ombrel -o"
    turns_ended 1 0 "The bits are 3" || failed=$((failed + 1))
    WAITER_SIGNAL=TERM
    take_turns stress-interrupt "/bin/guest-helper runas 1000 1000,7 /bin/ombrel -c" \
      "/bin/guest-helper runas 1000 1000,7 /bin/ombrel --port=$dev378 -o"
    WAITER_SIGNAL=
    turns_ended 1 143 "ombrel: interrupted while waiting" || failed=$((failed + 1))
    echo "stress round $round of $1 done, $failed case(s) failed"
    round=$((round + 1))
  done
  QUIET_TURNS=
  echo "stress rounds=$1 failed=$failed"
  echo ">>> stress status=$failed"
}
# turns_ended HOLDER_STATUS WAITER_STATUS WAITER_TEXT: the last take_turns
# ended so, the waiter with its notice; else both outputs are printed.
turns_ended() {
  if [ "$holder_status" = "$1" ] && [ "$waiter_status" = "$2" ] &&
    grep -q "^ombrel: waiting for another run on $dev378\$" /tmp/waiter.out &&
    grep -qF "$3" /tmp/waiter.out; then
    return 0
  fi
  echo "holder (status $holder_status):"
  cat /tmp/holder.out
  echo "waiter (status $waiter_status):"
  cat /tmp/waiter.out
  return 1
}

# The kernel's command line may ask for the stress case (ombrel.stress=N)
# and for it alone (ombrel.only=stress), as the stress bench does.
stress_rounds=0
only_stress=
# shellcheck disable=SC2013
for word in $(cat /proc/cmdline); do
  case "$word" in
    ombrel.stress=*) stress_rounds=${word#*=} ;;
    ombrel.only=stress) only_stress=1 ;;
  esac
done

WAITER_SIGNAL=''
HOLDER_READY=''
HOLDER_SIGNAL=''
# The cases of holders other than a run that waits its turn: a program
# outside our runs, a holder killed outright, an unwritable lock folder.
# shellcheck disable=SC2317
holder_cases() {
  # A holder outside our runs: the waiter names it as the kernel lists it,
  # and claims the port once it is free.
  HOLDER_READY="grep -q ^held /tmp/holder.out"
  HOLDER_SIGNAL=TERM
  take_turns foreign "/bin/guest-helper hold" "/bin/guest-helper runas 1000 1000,7 /bin/ombrel -o"
  HOLDER_READY=''
  HOLDER_SIGNAL=
  check foreign-active cat "/proc/sys/dev/parport/${dev378#/dev/}/devices/active"
  # A holder killed outright frees both its claim and its lock: the next run
  # does not wait.
  # shellcheck disable=SC2317
  killed_holder() {
    /bin/guest-helper poke a5
    /bin/guest-helper runas 1000 1000,7 /bin/ombrel -c >/dev/null 2>&1 &
    wait_until holder_has_port
    kill -KILL $!
    wait $!
    echo "holder ended with $?"
    /bin/guest-helper runas 1000 1000,7 /bin/ombrel -o
  }
  check killed-holder killed_holder
  # A FIFO another user planted in the lock folder under the name the
  # device's lock file once had, and a lock folder the user cannot write:
  # the runs take turns on the device node itself, and never look there.
  planted=/run/lock/ombrel-parport${dev378#/dev/parport}.lock
  /bin/guest-helper runas 1001 1001 /bin/mkfifo "$planted"
  chmod 755 /run/lock
  take_turns planted "/bin/guest-helper runas 1000 1000,7 /bin/ombrel -c" \
    "/bin/guest-helper runas 1000 1000,7 /bin/ombrel -o"
  check planted-files ls /run/lock
  rm -f "$planted"
  chmod 1777 /run/lock
}
echo "=== guest up"
if [ -n "$only_stress" ]; then
  load_drivers
  give_devices_to_lp
  turns_again "$stress_rounds"
  holder_cases
  echo "=== guest done"
  poweroff -f
fi
# No parallel-port driver yet, and a user may not reach the port directly.
check nodriver-user as_user 1000 /bin/ombrel -o

# Root without ppdev: direct access alone.
check direct-v /bin/ombrel -v
check direct-o /bin/ombrel -o
/bin/guest-helper poke f5
check direct-c /bin/ombrel -c
check direct-data /bin/guest-helper peek

# Another base with direct access alone: a standard one is allowed, any
# other refused while no driver lists ports.
check direct-278-o /bin/ombrel --port=0x278 -o
check nodriver-d010 /bin/ombrel --port=0xd010 -o
# Two runs on one port take turns through the lock file; a run on another
# port does not wait; a Ctrl-C while waiting ends the waiting run.
take_turns direct-turns "/bin/ombrel -c" "/bin/ombrel -o"
take_turns direct-other "/bin/ombrel -c" "/bin/ombrel --port=0x278 -o"
WAITER_SIGNAL=TERM
take_turns direct-interrupt "/bin/ombrel -c" "/bin/ombrel --port=0x378 -o"
WAITER_SIGNAL=
check lock-file ls -l /run/lock/ombrel-0x378.lock
# A link planted under a lock file's name is not followed.
ln -s /etc/passwd /run/lock/ombrel-0x3bc.lock
check lock-link /bin/ombrel --port=0x3bc -o
rm /run/lock/ombrel-0x3bc.lock
# Nor is a file of another user, who could replace it while a run holds it.
: >/run/lock/ombrel-0x3bc.lock
chown 1000 /run/lock/ombrel-0x3bc.lock
check lock-foreign /bin/ombrel --port=0x3bc -o
rm /run/lock/ombrel-0x3bc.lock

load_drivers
check port-names echo "dev378=$dev378 dev278=$dev278"

# Root with ppdev: direct access, with the port claimed through ppdev.
check claim-o /bin/ombrel -o
/bin/guest-helper poke e6
check claim-c /bin/ombrel -c
check claim-data /bin/guest-helper peek

# The second port by its base: its data register, not 0x378's, is left at
# its preserved nibble.
check claim-278-o /bin/ombrel --port=0x278 -o
/bin/guest-helper poke 3a 378
/bin/guest-helper poke e9 278
check claim-278-c /bin/ombrel --port=0x278 -c
check claim-278-data /bin/guest-helper peek 278
check claim-278-data-378 /bin/guest-helper peek 378
# A base no driver lists, devices that are no parallel port, malformed PORT.
check port-3bc /bin/ombrel --port=0x3bc -o
cat /etc/passwd >/tmp/passwd.before
check port-passwd /bin/ombrel --port=/etc/passwd -o
check passwd-unchanged cmp /etc/passwd /tmp/passwd.before
check port-null /bin/ombrel --port=/dev/null -o
check port-missing /bin/ombrel --port=/dev/parport9 -o
check port-malformed /bin/ombrel --port=lpt -o
check port-twice /bin/ombrel --port=0x278 --port=0x378 -o
check port-v /bin/ombrel --port=/etc/passwd -v

# A user in the device's group: ppdev alone, no privileges.
give_devices_to_lp
check ppdev-v as_user 1000,7 /bin/ombrel -v
check ppdev-o as_user 1000,7 /bin/ombrel -o
/bin/guest-helper poke d7
check ppdev-c as_user 1000,7 /bin/ombrel -c
check ppdev-data /bin/guest-helper peek
check device-o as_user 1000,7 /bin/ombrel "--port=$dev278" -o
check env-o env "OMBREL_PORT=$name278" /bin/guest-helper runas 1000 1000,7 /bin/ombrel -o
check env-malformed env OMBREL_PORT=lpt1 /bin/ombrel -o
check option-wins env OMBREL_PORT=parport9 /bin/guest-helper runas 1000 1000,7 /bin/ombrel "--port=$name278" -o
# Two runs on one ppdev device: the claim keeps them apart.
take_turns ppdev-turns "/bin/guest-helper runas 1000 1000,7 /bin/ombrel --port=${dev378#/dev/} -c" \
  "/bin/guest-helper runas 1000 1000,7 /bin/ombrel -o"
WAITER_SIGNAL=TERM
take_turns ppdev-interrupt "/bin/guest-helper runas 1000 1000,7 /bin/ombrel -c" \
  "/bin/guest-helper runas 1000 1000,7 /bin/ombrel --port=$dev378 -o"
WAITER_SIGNAL=
turns_again "$stress_rounds"
holder_cases

# A user outside the group.
check denied as_user 1000 /bin/ombrel -o
check denied-device as_user 1000 /bin/ombrel "--port=$dev278" -o

# The same user with a setuid-root copy: direct access, then the privileges
# are dropped for good before the command goes on.
cat /bin/ombrel >/bin/ombrel-setuid
chmod 4755 /bin/ombrel-setuid
check setuid-o as_user 1000 /bin/ombrel-setuid -o
/bin/guest-helper poke c8
check setuid-c as_user 1000 /bin/ombrel-setuid -c
check setuid-data /bin/guest-helper peek
# A device named to the setuid copy is opened with the user's rights, not
# root's; a base is reached as root reaches it, and only where allowed.
check setuid-device as_user 1000 /bin/ombrel-setuid "--port=$dev278" -o
check setuid-278-o as_user 1000 /bin/ombrel-setuid --port=0x278 -o
check setuid-3bc as_user 1000 /bin/ombrel-setuid --port=0x3bc -o

# The fast path without root: a copy given CAP_SYS_RAWIO, as by
# setcap cap_sys_rawio+ep. Direct access, with the ppdev claim where the
# user's groups allow it, and every capability given up once the port is
# had: CapEff is read while the run waits for the silent module.
cat /bin/ombrel >/bin/ombrel-rawio
chmod 755 /bin/ombrel-rawio
/bin/guest-helper rawio /bin/ombrel-rawio
rawio_run() {
  /bin/guest-helper runas 1000 "$1" /bin/ombrel-rawio -c &
  pid=$!
  # Read until the capabilities are gone, which must come while the run
  # still waits for its silent module; a run that ends first shows the last.
  while cap=$(grep CapEff "/proc/$pid/status" 2>/dev/null) && alive "$pid"; do
    last=$cap
    [ "${cap##*:}" = "$(printf '\t0000000000000000')" ] && break
    usleep 20000
  done
  echo "$last"
  wait $pid
}
check rawio-o as_user 1000,7 /bin/ombrel-rawio -o
/bin/guest-helper poke b9
check rawio-c rawio_run 1000,7
check rawio-data /bin/guest-helper peek
# Root's lock file is root's alone (no other user may open it, or hold a
# lock on it): the user's direct access makes a lock file of its own.
rm -f /run/lock/ombrel-0x378.lock
check rawio-alone rawio_run 1000

[ -x /bin/guest-gpio ] && . /bin/guest-gpio
[ -x /bin/ombrel-usb ] && . /bin/guest-usb

echo "=== guest done"
poweroff -f
