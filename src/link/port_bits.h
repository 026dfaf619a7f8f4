// Bit assignments of the parallel port's data and status registers.
#pragma once

#include <cstdint>

namespace ombrel::link {

// Status register sits one address above the data register.
inline constexpr uint32_t kStatusOffset = 1;

// Data register (base + 0), driven by the host.
inline constexpr uint8_t kNibbleMask = 0x0F;   // D0-D3, pins 2-5: preserved nibble
inline constexpr uint8_t kClockBit = 0x10;     // D4, pin 6: clock
inline constexpr uint8_t kShiftFlag = 0x20;    // D5, pin 7: shift flag
inline constexpr uint8_t kExecuteFlag = 0x40;  // D6, pin 8: execute flag
inline constexpr uint8_t kDataOutMask = 0x80;  // D7, pin 9: data-out bit

// Status register (base + 1), driven by the module.
inline constexpr uint8_t kOutputBitsMask = 0x18;  // bit 3 error (pin 15), bit 4 select (pin 13)
inline constexpr int kOutputBitsShift = 3;
inline constexpr uint8_t kDataInMask = 0x20;  // bit 5 paper-end (pin 12): data-in
inline constexpr uint8_t kAckMask = 0x40;     // bit 6 acknowledge (pin 10): handshake

// Bit numbers derived at start-up from the masks of the data-out, data-in and
// acknowledge lines; read-only afterwards.
extern const int dataOutBit;
extern const int dataInBit;
extern const int ackBit;

// The start-up formula: integer part of ln(mask) / ln(2) + 0.1.
int BitNumberOf(int mask);

}  // namespace ombrel::link
