// The handshaked bit cycle, ClockBit, on the open port.
#include "link/bit_cycle.h"

#include "link/port_bits.h"
#include "link/wire.h"

namespace ombrel::link {

void ClockBit(uint32_t base, int value) {
  Wire wire(base);
  wire.Clock(value);
  wire.Flush();
  wire.CheckInterrupt(static_cast<uint8_t>(value) & kNibbleMask);
}

}  // namespace ombrel::link
