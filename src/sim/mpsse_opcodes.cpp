// The MPSSE's commands as AN_108 lists them.
#include "sim/mpsse_opcodes.h"

#include <array>

namespace ombrel::sim {
namespace {

struct Opcode {
  uint8_t opcode;
  MpsseCommand command;
};

// The FT232H and FT2232H's opcodes with bit 7 set (AN_108 sections 3 to 6).
constexpr std::array<Opcode, 20> kOpcodes{{
    {0x80, {3, 0, MpsseAction::kSetLowPins, "Set Data bits LowByte"}},
    {0x81, {1, 1, MpsseAction::kReadLowPins, "Read Data bits LowByte"}},
    {0x82, {3, 0, MpsseAction::kSetHighPins, "Set Data bits HighByte"}},
    {0x83, {1, 1, MpsseAction::kReadHighPins, "Read Data bits HighByte"}},
    {0x84, {1, 0, MpsseAction::kNothing, "Connect TDI to TDO for Loopback"}},
    {0x85, {1, 0, MpsseAction::kNothing, "Disconnect TDI to TDO for Loopback"}},
    {0x86, {3, 0, MpsseAction::kNothing, "Set TCK/SK Divisor"}},
    {0x87, {1, 0, MpsseAction::kSendImmediate, "Send Immediate"}},
    {0x88, {1, 0, MpsseAction::kWaitHigh, "Wait On I/O High"}},
    {0x89, {1, 0, MpsseAction::kWaitLow, "Wait On I/O Low"}},
    {0x8A, {1, 0, MpsseAction::kNothing, "Disable Clk Divide by 5"}},
    {0x8B, {1, 0, MpsseAction::kNothing, "Enable Clk Divide by 5"}},
    {0x8C, {1, 0, MpsseAction::kNothing, "Enable 3 Phase Data Clocking"}},
    {0x8D, {1, 0, MpsseAction::kNothing, "Disable 3 Phase Data Clocking"}},
    {0x8E, {2, 0, MpsseAction::kNothing, "Clock For n bits with no data transfer"}},
    {0x8F, {3, 0, MpsseAction::kNothing, "Clock For n x 8 bits with no data transfer"}},
    {0x96, {1, 0, MpsseAction::kNothing, "Turn On Adaptive clocking"}},
    {0x97, {1, 0, MpsseAction::kNothing, "Turn Off Adaptive clocking"}},
    {0x9C,
     {3, 0, MpsseAction::kNothing,
      "Clock For n x 8 bits with no data transfer or Until GPIOL1 is High"}},
    {0x9D,
     {3, 0, MpsseAction::kNothing,
      "Clock For n x 8 bits with no data transfer or Until GPIOL1 is Low"}},
}};

// Opcodes below 0x80 clock data: bit 6 TMS (a length byte and a data
// byte), bit 1 bits (a length byte, a data byte when writing), otherwise
// bytes (two length bytes, length + 1 data bytes when writing). Bit 4
// writes, bit 5 reads.
constexpr uint8_t kClockTms = 0x40;
constexpr uint8_t kClockRead = 0x20;
constexpr uint8_t kClockWrite = 0x10;
constexpr uint8_t kClockBits = 0x02;
constexpr const char* kDataShifting = "Data Shifting Command Overview";

std::optional<MpsseCommand> ClockingCommand(const std::deque<uint8_t>& commands) {
  const uint8_t opcode = commands.front();
  const bool read = (opcode & kClockRead) != 0;
  if (opcode & kClockTms)
    return MpsseCommand{3, read ? 1u : 0u, MpsseAction::kClockData, kDataShifting};
  if (opcode & kClockBits) {
    return MpsseCommand{(opcode & kClockWrite) ? 3u : 2u, read ? 1u : 0u, MpsseAction::kClockData,
                        kDataShifting};
  }
  if (commands.size() < 3) return std::nullopt;
  const size_t count = size_t{commands[1]} + (size_t{commands[2]} << 8) + 1;
  return MpsseCommand{3 + ((opcode & kClockWrite) ? count : 0), read ? count : 0,
                      MpsseAction::kClockData, kDataShifting};
}

}  // namespace

std::optional<MpsseCommand> MpsseCommandAt(const std::deque<uint8_t>& commands) {
  if (commands.empty()) return std::nullopt;
  const uint8_t opcode = commands.front();
  if (opcode < 0x80) return ClockingCommand(commands);
  for (const Opcode& entry : kOpcodes) {
    if (entry.opcode == opcode) return entry.command;
  }
  // Answered 0xFA and the opcode.
  return MpsseCommand{1, 2, MpsseAction::kBadCommand, "Bad Commands"};
}

}  // namespace ombrel::sim
