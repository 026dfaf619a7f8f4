#!/usr/bin/env bash
# How often two ppdev runs taking turns lock the real kernel up: boots the
# real-kernel test's guest with its stress case alone, PARALLEL boots at
# once, BOOTS in all, and counts the boots that passed, froze (the host saw
# the guest fall silent and sent an NMI) or failed otherwise.
#   real_kernel_stress.sh OMBREL_STATIC GUEST_HELPER_STATIC WORK_FOLDER [BOOTS [PARALLEL [ROUNDS]]]
# Each boot's log is kept as WORK_FOLDER/boot-N.log. It loads the machine:
# run it with nice.
set -uo pipefail
ombrel=$1
helper=$2
work=$3
boots=${4:-102}
parallel=${5:-6}
rounds=${6:-40}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"

boot() {
  OMBREL_QEMU_ONLY=stress OMBREL_QEMU_STRESS=$rounds OMBREL_QEMU_LIMIT=${OMBREL_QEMU_LIMIT:-900} \
    "$here/../tests/qemu/run_real_kernel_test.sh" "$ombrel" "$helper" "$work/guest-$1" >"$work/boot-$1.log" 2>&1
  local status=$?
  if [ "$status" -eq 0 ]; then
    echo "boot $1 passed"
  elif grep -q 'printed nothing for' "$work/boot-$1.log"; then
    echo "boot $1 froze after $(grep -c '^stress round' "$work/boot-$1.log") rounds"
  else
    echo "boot $1 failed (status $status)"
  fi
  rm -rf "$work/guest-$1"
}

next=1
while [ "$next" -le "$boots" ]; do
  for ((slot = 0; slot < parallel && next <= boots; slot++, next++)); do
    boot "$next" &
  done
  wait
done | tee "$work/summary.log"
echo "passed $(grep -c passed "$work/summary.log"), froze $(grep -c froze "$work/summary.log")," \
  "failed otherwise $(grep -c 'failed (' "$work/summary.log") of $boots boots, $parallel at once, $rounds rounds each"
