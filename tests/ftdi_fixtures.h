// What the FTDI backend's tests share: the chips they run on, and the bit
// cycles of a run as the link layer queues them.
#pragma once

#include <cstdint>
#include <vector>

#include "port/ftdi/ftdi_chip.h"
#include "port/port_backend.h"

namespace ombrel::test {

struct AdapterChip {
  const char* name;
  port::ftdi::ChipKind kind;
  // The FT232R polls in synchronous bit-bang; the H chips wait in the MPSSE.
  bool bitBang() const { return kind == port::ftdi::ChipKind::kFt232r; }
};

inline constexpr AdapterChip kAdapterChips[] = {
    {"FT232H", port::ftdi::ChipKind::kFt232h},
    {"FT2232H", port::ftdi::ChipKind::kFt2232h},
    {"FT232R", port::ftdi::ChipKind::kFt232r},
};

// Bit cycles, each followed by a sample.
inline std::vector<port::WireOp> Cycles(const std::vector<uint8_t>& values) {
  using port::WireStep;
  std::vector<port::WireOp> ops;
  for (const uint8_t value : values) {
    ops.push_back({WireStep::kWrite, value});
    ops.push_back({WireStep::kWaitLow, 0});
    ops.push_back({WireStep::kWrite, static_cast<uint8_t>(value | 0x10)});
    ops.push_back({WireStep::kWaitHigh, 0});
    ops.push_back({WireStep::kSample, 0});
  }
  return ops;
}

}  // namespace ombrel::test
