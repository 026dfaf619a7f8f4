# Sourced by run_real_kernel_test.sh after the guest has run: the GPIO
# cases' checks. Each command's output and status are ombrel-sim's on the
# host for the same command on the same SRAM; the SRAM ends the same.
# The block of one case, less what the guest's watchdog printed into it
# while a slow run went on (its heading, each process's state and stack).
gpio_block() {
  awk -v name="$1" '$0 == "<<< " name { on = 1; next } on && index($0, ">>> " name " ") == 1 { print; exit } on { print }' "$work/guest.log" |
    grep -Ev '^(=== watchdog: |--- pid [0-9]+: |\[<[0-9a-f]+>\] )' || true
}
host_gpio=$work/gpio-host
rm -rf "$host_gpio"
mkdir -p "$host_gpio"
cp "$root/gpio/sram.bin" "$host_gpio/sram.bin"
# compare_gpio NAME LINES PNP SRAM ARGUMENTS: the guest's case NAME, run
# through LINES, against ombrel-sim's for ARGUMENTS on a module of PNP, on SRAM.
compare_gpio() {
  local name=$1 lines=$2 pnp=$3 sram=$4 expected got
  shift 4
  expected=$(cd "$host_gpio" && { "$sim" --sim-pnp="$pnp" --sim-sram="$sram" "$@" 2>&1
    echo ">>> $name status=$?"; })
  got=$(gpio_block "$name")
  if [ "$got" != "$expected" ]; then
    echo "FAIL $name: the guest's run through $lines differs from ombrel-sim's:"
    diff <(echo "$expected") <(echo "$got") || true
    failures=$((failures + 1))
  fi
}
while IFS='|' read -r name lines arguments; do
  # shellcheck disable=SC2086 # the arguments are words
  compare_gpio "gpio-$name" "$lines" 24 "$host_gpio/sram.bin" $arguments
done <"$here/gpio_cases.txt"
# Two boards on disjoint lines, each run as on a board of its own.
compare_gpio gpio-disjoint-long 0-7 44 none -s
compare_gpio gpio-disjoint-short 8-15 24 none -t
expect gpio-disjoint-overlap 0 "the long run went on"
expect gpio-sram 0 "$(md5sum <"$host_gpio/sram.bin" | cut -d' ' -f1)"
expect gpio-header 1 "ombrel: --port=gpio takes the GPIO chip of a Raspberry Pi's header (labelled pinctrl-bcm2835, pinctrl-bcm2711 or pinctrl-rp1), and there is none here (GPIO chips: gpiochip" \
  " [ombrel-test]); name the chip the board is wired to: --port=gpio:CHIP (see ombrel(1))"
expect gpio-consumer 0 "used ombrel"
expect gpio-interrupted 0 "ombrel: interrupted by Terminated; the data register's low nibble is set back, its other bits are 0" \
  "status=143"
expect gpio-waiter 0 "ombrel: waiting for another run on gpiochip" " [ombrel-test] line 0" "The bits are 0" "status=0"
expect gpio-free 0 "free"
expect gpio-nibble-back 0 "data=06"
expect gpio-held 1 "ombrel: line 5 (OMB5) of gpiochip" \
  " [ombrel-test], for data-in (status bit 5), is held by \"holder\": free it, or wire the board to other lines (--port=gpio:CHIP:LINES)"
expect gpio-denied 1 "ombrel: cannot use the GPIO chip /dev/gpiochip" ": Permission denied; it belongs to group root: join it with 'sudo usermod -aG root \"\$USER\"' and log in again"
expect gpio-bench 0 "bench gpio="
sed -n 's/^bench /GPIO access cost in the guest (ns, median of paired rounds): /p' "$work/guest.log"
