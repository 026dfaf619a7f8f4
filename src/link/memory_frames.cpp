// The five memory access frames that move one word each.
#include "link/memory_frames.h"

#include "link/bit_cycle.h"
#include "link/module_geometry.h"
#include "link/port_bits.h"
#include "link/port_io.h"

namespace ombrel::link {
namespace {

constexpr int kWriteDirection = 1;
constexpr int kReadDirection = 0;

// The bit numbers as masks, and the geometry, read once per frame into
// registers: no shift by a variable count in the loops.
struct FrameShape {
  uint32_t dataOutMask = 1u << dataOutBit;
  uint32_t dataInMask = 1u << dataInBit;
  int dataWidth = moduleGeometry.dataWidth;
  int addressWidth = moduleGeometry.addressWidth;

  // Bit 0 of `bits` on the data-out line.
  int DataOut(uint32_t bits) const { return static_cast<int>((0u - (bits & 1)) & dataOutMask); }
  // The data-in line of a status sample at bit 7.
  uint32_t SampleAtTop(uint8_t status) const { return (status & dataInMask) ? 0x80u : 0u; }
};

uint8_t ReadNibble(BitCycles& cycles) {
  return cycles.ReadData() & kNibbleMask;
}

// Direction bit, then address bits 0 .. addressWidth - 2 on plain clocks.
// Returns the data-out part of the remaining address bit, which goes on the
// execute clock (bit 0 when addressWidth is 0).
int SendDirectionAndAddress(BitCycles& cycles, const FrameShape& shape, uint8_t nibble,
                            int direction, int32_t address) {
  cycles.Clock(nibble + shape.DataOut(static_cast<uint32_t>(direction)));
  uint32_t remaining = static_cast<uint32_t>(address);
  for (int i = 1; i < shape.addressWidth; ++i) {
    cycles.Clock(nibble + shape.DataOut(remaining));
    remaining >>= 1;
  }
  return shape.DataOut(remaining);
}

// Sample 0 after the clock just sent, then one shift clock and sample per
// further bit. Each sample's data-in bit enters at bit 7 of an 8-bit value
// that shifts right first, so the first sample ends lowest.
[[gnu::always_inline]] inline int32_t ReceiveWord(BitCycles& cycles, const FrameShape& shape,
                                                  int shiftClock) {
  const int width = shape.dataWidth;
  const uint32_t first = shape.SampleAtTop(cycles.ReadStatus());
  if (width <= 0) return 0;
  uint32_t word = first;
  for (int i = 1; i < width; ++i) {
    cycles.Clock(shiftClock);
    // Stays within 8 bits: half of at most 0xff, plus at most 0x80.
    word = (word >> 1) + shape.SampleAtTop(cycles.ReadStatus());
  }
  // A narrow word fills the top bits; hand it back in the low ones.
  if (width < kWidestWord) word >>= (kWidestWord - width);
  return static_cast<int32_t>(word);
}

}  // namespace

int32_t ReadWordAt(int32_t address, uint32_t base) {
  MarkOperation("ReadWordAt");
  BitCycles cycles(base);
  const FrameShape shape;
  const uint8_t nibble = ReadNibble(cycles);
  const int lastBit = SendDirectionAndAddress(cycles, shape, nibble, kReadDirection, address);
  cycles.Clock(nibble + lastBit + kExecuteFlag);
  const int32_t word = ReceiveWord(cycles, shape, nibble + lastBit + kShiftFlag);
  cycles.Finish(nibble);
  return word;
}

int32_t ReadNextWord(uint32_t base) {
  MarkOperation("ReadNextWord");
  BitCycles cycles(base);
  const FrameShape shape;
  const uint8_t nibble = ReadNibble(cycles);
  cycles.Clock(nibble + kExecuteFlag);
  const int32_t word = ReceiveWord(cycles, shape, nibble + kShiftFlag);
  cycles.Finish(nibble);
  return word;
}

void WriteWordAt(int32_t address, int32_t value, uint32_t base) {
  MarkOperation("WriteWordAt");
  BitCycles cycles(base);
  const FrameShape shape;
  const uint8_t nibble = ReadNibble(cycles);
  uint32_t remaining = static_cast<uint32_t>(value);
  for (int i = 0; i < shape.dataWidth; ++i) {
    cycles.Clock(nibble + shape.DataOut(remaining));
    remaining >>= 1;
  }
  const int lastBit = SendDirectionAndAddress(cycles, shape, nibble, kWriteDirection, address);
  cycles.Clock(nibble + lastBit + kExecuteFlag);
  cycles.Finish(nibble);
}

void WriteNextWord(int32_t value, uint32_t base) {
  MarkOperation("WriteNextWord");
  BitCycles cycles(base);
  const FrameShape shape;
  const uint8_t nibble = ReadNibble(cycles);
  uint32_t remaining = static_cast<uint32_t>(value);
  for (int i = 1; i < shape.dataWidth; ++i) {
    cycles.Clock(nibble + shape.DataOut(remaining) + kShiftFlag);
    remaining >>= 1;
  }
  cycles.Clock(nibble + shape.DataOut(remaining) + kExecuteFlag);
  cycles.Finish(nibble);
}

void ClearNextWord(uint32_t base) {
  MarkOperation("ClearNextWord");
  BitCycles cycles(base);
  const FrameShape shape;
  const uint8_t nibble = ReadNibble(cycles);
  cycles.Clock(nibble + kExecuteFlag);
  cycles.Finish(nibble);
}

}  // namespace ombrel::link
