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

int DataOut(uint32_t bits) {
  return static_cast<int>(bits & 1) << dataOutBit;
}

uint8_t ReadNibble(uint32_t base) {
  return DlPortReadPortUchar(base) & kNibbleMask;
}

// Direction bit, then address bits 0 .. addressWidth - 2 on plain clocks.
// Returns the data-out part of the remaining address bit, which goes on the
// execute clock (bit 0 when addressWidth is 0).
int SendDirectionAndAddress(uint32_t base, uint8_t nibble, int direction, int32_t address) {
  ClockBit(base, nibble + DataOut(static_cast<uint32_t>(direction)));
  uint32_t remaining = static_cast<uint32_t>(address);
  for (int i = 1; i < moduleGeometry.addressWidth; ++i) {
    ClockBit(base, nibble + DataOut(remaining));
    remaining >>= 1;
  }
  return DataOut(remaining);
}

// Sample 0 after the clock just sent, then one shift clock and sample per
// further bit. Each sample's data-in bit enters at bit 7 of an 8-bit value
// that shifts right first, so the first sample ends lowest.
int32_t ReceiveWord(uint32_t base, int shiftClock) {
  const uint32_t status = base + kStatusOffset;
  const int width = moduleGeometry.dataWidth;
  auto sampleBit = [&] { return (DlPortReadPortUchar(status) & kDataInMask) << (7 - dataInBit); };
  const int first = sampleBit();
  if (width <= 0) return 0;
  uint32_t word = static_cast<uint32_t>(first);
  for (int i = 1; i < width; ++i) {
    ClockBit(base, shiftClock);
    word = ((word >> 1) + static_cast<uint32_t>(sampleBit())) & 0xFF;
  }
  // A narrow word fills the top bits; hand it back in the low ones.
  if (width < kWidestWord) word >>= (kWidestWord - width);
  return static_cast<int32_t>(word);
}

}  // namespace

int32_t ReadWordAt(int32_t address, uint32_t base) {
  MarkOperation("ReadWordAt");
  const uint8_t nibble = ReadNibble(base);
  const int lastBit = SendDirectionAndAddress(base, nibble, kReadDirection, address);
  ClockBit(base, nibble + lastBit + kExecuteFlag);
  const int32_t word = ReceiveWord(base, nibble + lastBit + kShiftFlag);
  DlPortWritePortUchar(base, nibble);
  return word;
}

int32_t ReadNextWord(uint32_t base) {
  MarkOperation("ReadNextWord");
  const uint8_t nibble = ReadNibble(base);
  ClockBit(base, nibble + kExecuteFlag);
  const int32_t word = ReceiveWord(base, nibble + kShiftFlag);
  DlPortWritePortUchar(base, nibble);
  return word;
}

void WriteWordAt(int32_t address, int32_t value, uint32_t base) {
  MarkOperation("WriteWordAt");
  const uint8_t nibble = ReadNibble(base);
  uint32_t remaining = static_cast<uint32_t>(value);
  for (int i = 0; i < moduleGeometry.dataWidth; ++i) {
    ClockBit(base, nibble + DataOut(remaining));
    remaining >>= 1;
  }
  const int lastBit = SendDirectionAndAddress(base, nibble, kWriteDirection, address);
  ClockBit(base, nibble + lastBit + kExecuteFlag);
  DlPortWritePortUchar(base, nibble);
}

void WriteNextWord(int32_t value, uint32_t base) {
  MarkOperation("WriteNextWord");
  const uint8_t nibble = ReadNibble(base);
  uint32_t remaining = static_cast<uint32_t>(value);
  for (int i = 1; i < moduleGeometry.dataWidth; ++i) {
    ClockBit(base, nibble + DataOut(remaining) + kShiftFlag);
    remaining >>= 1;
  }
  ClockBit(base, nibble + DataOut(remaining) + kExecuteFlag);
  DlPortWritePortUchar(base, nibble);
}

void ClearNextWord(uint32_t base) {
  MarkOperation("ClearNextWord");
  const uint8_t nibble = ReadNibble(base);
  ClockBit(base, nibble + kExecuteFlag);
  DlPortWritePortUchar(base, nibble);
}

}  // namespace ombrel::link
