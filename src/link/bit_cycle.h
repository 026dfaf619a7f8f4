// The handshaked bit cycle and its bounded acknowledge waits.
#pragma once

#include <chrono>
#include <cstdint>

namespace ombrel::link {

// How long a wait for the acknowledge line may take before the module is
// taken to be silent.
inline constexpr std::chrono::milliseconds kAcknowledgeTimeout{1000};

// Polls between two looks at the clock while a wait goes on.
inline constexpr int kPollsPerClockCheck = 256;

// One bit cycle: writes `value` (clock bit 0), waits for the acknowledge line
// to read 0, writes value + 0x10, waits for it to read 1.
void ClockBit(uint32_t base, int value);

// Reads the status register until its acknowledge bit equals `level`. A wait
// that lasts past the timeout restores the data register to `nibble` and
// throws RunFailure.
void WaitForAcknowledge(uint32_t base, int level, uint8_t nibble);

}  // namespace ombrel::link
