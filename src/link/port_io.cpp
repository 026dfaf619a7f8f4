// Byte access to the open port's data and status registers by I/O address.
#include "link/port_io.h"

#include "link/open_port.h"
#include "link/wire.h"

namespace ombrel::link {
namespace {

// The open port's base, so that the Wire refuses every other address in its
// own words; 0 when no port is open, which it refuses too.
uint32_t OpenBase() {
  const OpenPort* open = CurrentPort();
  return open != nullptr ? open->base : 0;
}

}  // namespace

uint8_t DlPortReadPortUchar(uint32_t port) {
  const uint32_t base = OpenBase();
  if (port == base + kStatusOffset) return Wire(base).ReadStatus();
  return Wire(port).ReadData();
}

void DlPortWritePortUchar(uint32_t port, uint8_t value) {
  Wire wire(port);
  wire.WriteData(value);
  wire.Flush();
}

}  // namespace ombrel::link
