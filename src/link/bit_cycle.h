// The handshaked bit cycle and its bounded acknowledge waits.
#pragma once

#include <chrono>
#include <cstdint>

#include "link/interrupt_check.h"
#include "link/port_bits.h"
#include "link/port_io.h"

namespace ombrel::link {

// How long a wait for the acknowledge line may take before the module is
// taken to be silent.
inline constexpr std::chrono::milliseconds kAcknowledgeTimeout{1000};

// Polls between two looks at the clock while a wait goes on.
inline constexpr int kPollsPerClockCheck = 256;

// One bit cycle: writes `value` (clock bit 0), waits for the acknowledge line
// to read 0, writes value + 0x10, waits for it to read 1; then ends the run
// if a signal has been noted.
void ClockBit(uint32_t base, int value);

// The rest of a wait whose first look did not show `level`: polls against
// the deadline. Out of line, so that the first look carries none of its
// saved registers or stack frame.
[[gnu::noinline, gnu::cold]] void WaitWithDeadline(uint32_t base, int level, uint8_t nibble);

inline bool AcknowledgeIs(uint8_t status, int level) {
  return ((status >> ackBit) & 1) == level;
}

// Reads the status register until its acknowledge bit equals `level`. A wait
// that lasts past the timeout restores the data register to `nibble` and
// throws RunFailure. A module that answers at once costs one read and test.
inline void WaitForAcknowledge(uint32_t base, int level, uint8_t nibble) {
  if (AcknowledgeIs(DlPortReadPortUchar(base + kStatusOffset), level)) [[likely]]
    return;
  WaitWithDeadline(base, level, nibble);
}

// A run of bit cycles on the port at `base`, as a frame sends them: the
// address is checked once, the backend and the acknowledge bit's mask stay
// in registers, and the signal check comes once, when the run ends. Each
// access is then the backend's own call and each wait's first look one bit
// test, the same cycles as ClockBit's.
class BitCycles {
 public:
  explicit BitCycles(uint32_t base) : port_(PortAt(base)), base_(base), ackMask_(1u << ackBit) {}

  void Clock(int value) {
    const uint8_t low = static_cast<uint8_t>(value);
    port_.WriteData(low);
    Wait(0, low);
    port_.WriteData(static_cast<uint8_t>(low + kClockBit));
    Wait(1, low);
  }
  uint8_t ReadData() { return port_.ReadData(); }
  uint8_t ReadStatus() { return port_.ReadStatus(); }

  // Writes the nibble alone, then ends the run if a signal has been noted.
  void Finish(uint8_t nibble) {
    port_.WriteData(nibble);
    ThrowIfInterrupted(base_, nibble);
  }

 private:
  // `value` is the clock value sent; the slow path finds the nibble in it,
  // so the fast path keeps nothing aside for it.
  void Wait(int level, uint8_t value) {
    if (((port_.ReadStatus() & ackMask_) != 0) == (level != 0)) [[likely]]
      return;
    WaitWithDeadline(base_, level, value & kNibbleMask);
  }

  port::PortBackend& port_;
  const uint32_t base_;
  const uint32_t ackMask_;  // from the acknowledge bit's number
};

}  // namespace ombrel::link
