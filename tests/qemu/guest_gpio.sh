# Sourced by the guest's /init: the GPIO cases. The project's own GPIO chip
# (gpio_chip/, built against the guest kernel's headers) has the simulated
# board (gpio-board) behind its lines, in lockstep; the real ombrel reaches
# it through the kernel's GPIO character device.
insmod /lib/gpio/ombrel_test_gpio.ko
mkdir -p /tmp/gpio
cp /gpio/sram.bin /tmp/gpio/sram.bin
lines8=0,1,2,3,4,5,6,7
lines12=0,1,2,3,4,5,6,7,8,9,10,11

# start_board PNP NIBBLE: the board behind the chip, until stop_board.
start_board() {
  /bin/gpio-board board /tmp/gpio/sram.bin "$1" "$2" >/tmp/gpio/board.log 2>&1 &
  board=$!
  wait_until grep -q '^ready' /tmp/gpio/board.log
}
stop_board() {
  kill -TERM "$board"
  wait "$board"
  cat /tmp/gpio/board.log
}
line_is() { [ "$(/bin/gpio-board info "$1")" = "$2" ]; }

# Every case a command of ombrel-sim's on the host, board started afresh.
while IFS='|' read -r name lines arguments; do
  start_board 24 0
  check "gpio-$name" /bin/ombrel "--port=gpio:ombrel-test:$lines" $arguments
  stop_board >/dev/null
done </gpio/cases.txt
check gpio-sram md5sum /tmp/gpio/sram.bin

# Not a Pi: --port=gpio takes nothing unasked.
check gpio-header /bin/ombrel --port=gpio -o

# The lines show consumer ombrel during a run and are free after it; a
# second run waits for the first's turn; SIGTERM sets D0-D3 back to the
# levels another program left on them.
/bin/gpio-board board none 7c 6 >/tmp/gpio/board.log 2>&1 &
board=$!
wait_until grep -q '^ready' /tmp/gpio/board.log
/bin/gpio-board drive 6
/bin/ombrel "--port=gpio:ombrel-test:$lines12" -s >/tmp/gpio/first.out 2>&1 &
first=$!
wait_until line_is 8 "used ombrel"
check gpio-consumer /bin/gpio-board info 0
/bin/ombrel "--port=gpio:ombrel-test:$lines8" -o >/tmp/gpio/second.out 2>&1 &
second=$!
wait_until grep -qs 'waiting for another run' /tmp/gpio/second.out
kill -TERM "$first"
wait "$first"
echo "status=$?" >>/tmp/gpio/first.out
wait "$second"
echo "status=$?" >>/tmp/gpio/second.out
check gpio-interrupted cat /tmp/gpio/first.out
check gpio-waiter cat /tmp/gpio/second.out
check gpio-free /bin/gpio-board info 0
check gpio-nibble-back stop_board

# Two boards on disjoint lines of the one chip: a run on each at once,
# neither waiting for the other. The short one (-t on 16 words) starts once
# the long one (-s on 256) holds its lines and ends while it still runs;
# the guest's instruction-counted clock makes that margin the same on
# every host.
lines_high=8,9,10,11,12,13,14,15
/bin/gpio-board boards 44 24 >/tmp/gpio/board.log 2>&1 &
board=$!
wait_until grep -q '^ready' /tmp/gpio/board.log
/bin/ombrel "--port=gpio:ombrel-test:$lines8" -s >/tmp/gpio/long.out 2>&1 &
long=$!
wait_until line_is 0 "used ombrel"
check gpio-disjoint-short /bin/ombrel "--port=gpio:ombrel-test:$lines_high" -t
check gpio-disjoint-overlap sh -c "kill -0 $long && echo 'the long run went on'"
wait "$long"
long_status=$?
echo "<<< gpio-disjoint-long"
cat /tmp/gpio/long.out
echo ">>> gpio-disjoint-long status=$long_status"
stop_board >/dev/null

# A line another program holds; a node the user may not open.
/bin/gpio-board hold 5 >/tmp/gpio/hold.log 2>&1 &
holder=$!
wait_until grep -q '^held' /tmp/gpio/hold.log
check gpio-held /bin/ombrel "--port=gpio:ombrel-test:$lines8" -o
kill "$holder"
wait "$holder" 2>/dev/null
for node in /dev/gpiochip*; do break; done
chmod 600 "$node"
check gpio-denied as_user 1000 /bin/ombrel "--port=$node" -o
chmod 660 "$node"

# The cost of an access, set and get against ppdev's write and status read.
check gpio-bench /bin/gpio-board bench 15 2000
