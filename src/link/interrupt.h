// Turns SIGINT and SIGTERM into an orderly end of the run.
#pragma once

#include <cstdint>

namespace ombrel::link {

// Installs handlers that only note the signal; the bit cycle acts on it.
void CatchInterrupts();

// Signal noted since start-up, or 0.
int PendingInterrupt();

// Clears a noted signal (for tests).
void ClearInterrupt();

// When a signal was noted: restores the data register to `nibble` and throws
// RunFailure with status 128 + the signal's number.
void ThrowIfInterruptedSlow(uint32_t base, uint8_t nibble);

inline void ThrowIfInterrupted(uint32_t base, uint8_t nibble) {
  if (PendingInterrupt() != 0) ThrowIfInterruptedSlow(base, nibble);
}

}  // namespace ombrel::link
