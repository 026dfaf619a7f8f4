// Ends a run of bit cycles in order once a signal has been noted.
#pragma once

#include <cstdint>

#include "common/interrupt_signal.h"

namespace ombrel::link {

// Restores the data register to `nibble` and throws RunFailure with status
// 128 + the noted signal's number.
[[noreturn]] void ThrowInterrupted(uint32_t base, uint8_t nibble);

// One load and compare while no signal is noted.
inline void ThrowIfInterrupted(uint32_t base, uint8_t nibble) {
  if (PendingInterrupt() != 0) ThrowInterrupted(base, nibble);
}

}  // namespace ombrel::link
