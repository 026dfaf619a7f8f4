// The handshaked bit cycle and its bounded acknowledge waits.
#include "link/bit_cycle.h"

#include <string>

#include "common/run_failure.h"
#include "link/interrupt_check.h"
#include "link/port_bits.h"
#include "link/port_io.h"

namespace ombrel::link {
namespace {

[[noreturn]] void GiveUp(uint32_t base, int level, uint8_t nibble) {
  DlPortWritePortUchar(base, nibble);
  const int stayedAt = level ^ 1;
  throw RunFailure("the module does not answer on " + DescribePort() +
                   ": the acknowledge line (status bit 6, pin 10) "
                   "stayed at " +
                   std::to_string(stayedAt) + " for more than " +
                   std::to_string(kAcknowledgeTimeout.count()) +
                   " ms; check that the board is powered, the cable is connected and the "
                   "design with the module is loaded into the Xilinx device");
}

}  // namespace

// The deadline is checked every few hundred polls so that polling stays tight.
void WaitWithDeadline(uint32_t base, int level, uint8_t nibble) {
  const uint32_t status = base + kStatusOffset;
  const auto deadline = std::chrono::steady_clock::now() + kAcknowledgeTimeout;
  for (;;) {
    for (int poll = 0; poll < kPollsPerClockCheck; ++poll) {
      if (AcknowledgeIs(DlPortReadPortUchar(status), level)) return;
    }
    ThrowIfInterrupted(base, nibble);
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  // A process that was descheduled past the deadline gets one more look.
  if (AcknowledgeIs(DlPortReadPortUchar(status), level)) return;
  GiveUp(base, level, nibble);
}

void ClockBit(uint32_t base, int value) {
  BitCycles cycles(base);
  cycles.Clock(value);
  ThrowIfInterrupted(base, static_cast<uint8_t>(value) & kNibbleMask);
}

}  // namespace ombrel::link
