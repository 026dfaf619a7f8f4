// The port a user asked for: a ppdev device, an I/O base or an FTDI adapter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ombrel::port {

struct PortRequest {
  enum class Kind {
    kDefault,  // nothing named: the front end's own base
    kBase,     // an I/O base, reached as the default one is
    kDevice,   // a ppdev device node, reached through ppdev alone
    kLptName,  // "LPT1" (Windows only): the base that Windows lists for it
    kFtdi,     // an FTDI USB adapter wired to the connector
    kGpio,     // lines of a GPIO chip (Linux) wired to the connector
  };
  Kind kind = Kind::kDefault;
  uint32_t base = 0;   // data register; for a device, the base it stands for
  std::string device;  // "/dev/parport1" for kDevice, "LPT1" for kLptName
  // For kFtdi: the adapter's serial number, or "" for the one plugged in,
  // or '@' and its USB location ("@1-1.2": bus 1, ports 1 and 2) for one
  // without a serial ('@' is in none); and the FT2232H's channel (0 for A,
  // 1 for B), or -1 when not named.
  std::string serial;
  int channel = -1;
  // For kGpio: `device` is the chip ("/dev/gpiochip0", "gpiochip0", a
  // label, or "" for a Raspberry Pi's header chip) and `lines` its lines in
  // the order of gpio::kSignals, or none for the header's default wiring.
  std::vector<std::string> lines;
};

// Whether ports have LPTn names here, as on Windows.
#ifdef _WIN32
inline constexpr bool kLptNames = true;
#else
inline constexpr bool kLptNames = false;
#endif

// Whether GPIO chips can be reached here: through Linux's character device.
#ifdef __linux__
inline constexpr bool kGpioPorts = true;
#else
inline constexpr bool kGpioPorts = false;
#endif

}  // namespace ombrel::port
