// The port a user asked for: a ppdev device, an I/O base or an FTDI adapter.
#pragma once

#include <cstdint>
#include <string>

namespace ombrel::port {

struct PortRequest {
  enum class Kind {
    kDefault,  // nothing named: the front end's own base
    kBase,     // an I/O base, reached as the default one is
    kDevice,   // a ppdev device node, reached through ppdev alone
    kFtdi,     // an FTDI USB adapter wired to the connector
  };
  Kind kind = Kind::kDefault;
  uint32_t base = 0;   // data register; for a device, the base it stands for
  std::string device;  // "/dev/parport1" for kDevice
  // For kFtdi: the adapter's serial number, or "" for the one plugged in,
  // and the FT2232H's channel (0 for A, 1 for B), or -1 when not named.
  std::string serial;
  int channel = -1;
};

}  // namespace ombrel::port
