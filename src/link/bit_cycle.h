// The handshaked bit cycle, ClockBit, on the open port.
#pragma once

#include <cstdint>

namespace ombrel::link {

// One bit cycle: writes `value` (clock bit 0), waits for the acknowledge line
// to read 0, writes value + 0x10, waits for it to read 1; then ends the run
// if a signal has been noted. A wait that lasts past the timeout restores
// the nibble of `value` and throws RunFailure.
void ClockBit(uint32_t base, int value);

}  // namespace ombrel::link
