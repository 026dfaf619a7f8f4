// The port's lines as the module's end of the cable sees them: the bit of each register.
#pragma once

#include <cstdint>

// Restated on purpose, not taken from the tool's link/port_bits.h: a model
// that read the tool's constants would repeat a wrong one, and no test
// against the model could find it.
namespace ombrel::sim::line {

// Data register (base + 0), driven by the host.
inline constexpr int kFirstNibbleBit = 0;  // D0-D3, pins 2-5: kept by the host
inline constexpr int kClock = 4;           // D4, pin 6
inline constexpr int kShift = 5;           // D5, pin 7
inline constexpr int kExecute = 6;         // D6, pin 8
inline constexpr int kDataOut = 7;         // D7, pin 9

// Status register (base + 1), driven by the module.
inline constexpr int kFirstOutputBit = 3;           // error (pin 15), then select (pin 13)
inline constexpr int kDataIn = 5;                   // paper-end, pin 12
inline constexpr int kAcknowledge = 6;              // acknowledge, pin 10
inline constexpr uint8_t kUnusedStatusBits = 0x87;  // bits 0-2 and 7, which read as 1

constexpr uint8_t Mask(int bit) {
  return static_cast<uint8_t>(1u << bit);
}

}  // namespace ombrel::sim::line
