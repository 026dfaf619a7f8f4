# Sourced by run_real_kernel_test.sh while it fills the guest's root: the
# GPIO cases' chip, a module of the project's own built against the cached
# kernel's linux-headers (fetched and unpacked as the kernel is, their
# absolute links mended), its far end and the cases. Sets gpio=1 when the
# cases go into the guest.
gpio=0
gpio_board=${OMBREL_QEMU_GPIO_BOARD:-}
gpio_skip() {
  echo "SKIPPED: the GPIO cases: $*"
  [ "${OMBREL_REQUIRE_QEMU:-0}" = 1 ] && exit 1
}
gpio_headers() {
  local release=${package#linux-image-} headers tree download name
  headers=linux-headers-$release
  tree=$cache/$headers
  if [ ! -d "$tree" ]; then
    download=$(mktemp -d "$cache/download.XXXXXX")
    # The flavour's headers, the common ones and kbuild: what it depends on
    # but the compiler, which is the host's gcc-12.
    (cd "$download" && apt-get download -q "$headers" \
      $(apt-cache depends "$headers" | awk '/Depends: linux-(headers|kbuild)-/ { print $2 }') \
      >/dev/null 2>&1) || return 1
    for name in "$download"/*.deb; do dpkg-deb -x "$name" "$download/unpacked"; done
    # Links and includes that name /usr/src or /usr/lib lead into the tree.
    find "$download/unpacked" -type l -lname '/*' | while read -r name; do
      ln -sfn "$tree$(readlink "$name")" "$name"
    done
    sed -i "s|^include /usr/src/|include $tree/usr/src/|" \
      "$download/unpacked/usr/src/$headers/Makefile"
    mv "$download/unpacked" "$tree"
    rm -rf "$download"
  fi
  echo "$tree/usr/src/$headers"
}
if [ -z "$gpio_board" ]; then
  gpio_skip "no gpio-board program was given (OMBREL_QEMU_GPIO_BOARD)"
elif ! command -v gcc-12 >/dev/null || ! command -v make >/dev/null; then
  gpio_skip "gcc-12 and make build the test's GPIO chip module (apt-get install gcc-12 make)"
elif ! gpio_build=$(gpio_headers); then
  gpio_skip "cannot download the linux-headers of $package"
else
  rm -rf "$work/gpio_chip"
  cp -r "$here/gpio_chip" "$work/gpio_chip"
  if make -s -C "$gpio_build" M="$work/gpio_chip" CC=gcc-12 >"$work/gpio_chip.log" 2>&1; then
    mkdir -p "$root/lib/gpio" "$root/gpio"
    cp "$work/gpio_chip/ombrel_test_gpio.ko" "$root/lib/gpio/"
    install_program "$gpio_board" "$root/bin/gpio-board"
    cp "$here/guest_gpio.sh" "$root/bin/guest-gpio"
    cp "$here/gpio_cases.txt" "$root/gpio/cases.txt"
    for value in $(seq 0 15); do printf '%b' "$(printf '\\%03o' $(((value * 37 + 11) % 256)))"; done \
      >"$root/gpio/sram.bin"
    gpio=1
  else
    cat "$work/gpio_chip.log"
    gpio_skip "the test's GPIO chip module does not build"
  fi
fi
