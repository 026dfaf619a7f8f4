#!/bin/sh
# /init of the test guest: runs ombrel against the kernel's parallel-port
# drivers in each way it can reach the port, then powers off.
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev

check() {
  name=$1
  shift
  echo "<<< $name"
  "$@" 2>&1
  echo ">>> $name status=$?"
}
as_user() { /bin/guest-helper runas 1000 "$@"; }

echo "=== guest up"
# No parallel-port driver yet, and a user may not reach the port directly.
check nodriver-user as_user 1000 /bin/ombrel -o

# Root without ppdev: direct access alone.
check direct-v /bin/ombrel -v
check direct-o /bin/ombrel -o
/bin/guest-helper poke f5
check direct-c /bin/ombrel -c
check direct-data /bin/guest-helper peek

insmod /lib/parport.ko
insmod /lib/parport_pc.ko
insmod /lib/ppdev.ko
check base-addr cat /proc/sys/dev/parport/parport0/base-addr

# Root with ppdev: direct access, with the port claimed through ppdev.
check claim-o /bin/ombrel -o
/bin/guest-helper poke e6
check claim-c /bin/ombrel -c
check claim-data /bin/guest-helper peek

# A user in the device's group: ppdev alone, no privileges.
chgrp lp /dev/parport0
chmod 660 /dev/parport0
check ppdev-v as_user 1000,7 /bin/ombrel -v
check ppdev-o as_user 1000,7 /bin/ombrel -o
/bin/guest-helper poke d7
check ppdev-c as_user 1000,7 /bin/ombrel -c
check ppdev-data /bin/guest-helper peek

# A user outside the group.
check denied as_user 1000 /bin/ombrel -o

# The same user with a setuid-root copy: direct access, then the privileges
# are dropped for good before the command goes on.
cat /bin/ombrel >/bin/ombrel-setuid
chmod 4755 /bin/ombrel-setuid
check setuid-o as_user 1000 /bin/ombrel-setuid -o
/bin/guest-helper poke c8
check setuid-c as_user 1000 /bin/ombrel-setuid -c
check setuid-data /bin/guest-helper peek

echo "=== guest done"
poweroff -f
