// The MPSSE's commands as AN_108 lists them: for each opcode its length,
// the answers it makes and what it does, in one table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace ombrel::sim {

enum class MpsseAction {
  kNothing,  // taken and not modelled: loopback, clock settings, clocking without data
  kSetLowPins,
  kReadLowPins,
  kSetHighPins,
  kReadHighPins,
  kSendImmediate,
  kWaitHigh,  // Wait On I/O High: nothing after it runs until GPIOL1 is high
  kWaitLow,
  kClockData,   // opcodes below 0x80: clock bits or bytes out and in
  kBadCommand,  // an opcode with bit 7 set that the MPSSE does not know
};

struct MpsseCommand {
  size_t length;   // bytes, the opcode's own included
  size_t answers;  // bytes it adds to the answers
  MpsseAction action;
  const char* section;  // the heading AN_108 describes it under
};

// The command at the head of `commands`, or nothing while the bytes that
// give its length have not all come.
std::optional<MpsseCommand> MpsseCommandAt(const std::deque<uint8_t>& commands);

}  // namespace ombrel::sim
