// How the parallel port's registers are wired to an FTDI chip's pins.
//
// The eight low pins (ADBUS0-7 on the FT232H and channel A of the FT2232H,
// BDBUS0-7 on channel B, DBUS0-7 on the FT232R) are wired alike on every
// chip. The four lines the module drives sit on the low pins that are UART
// inputs (RXD, CTS#, DSR#, DCD#, RI#), so the chip never drives them,
// whatever mode it is in; the clock takes the fifth such pin, so it stands
// still until the tool drives it:
//   pin 0  TXD   D5, shift flag (connector pin 7)
//   pin 1  RXD   D4, clock (pin 6)
//   pin 2  RTS#  D6, execute flag (pin 8)
//   pin 3  CTS#  status bit 3, error (pin 15)
//   pin 4  DTR#  D7, data-out (pin 9)
//   pin 5  DSR#  status bit 6, acknowledge (pin 10): GPIOL1 in MPSSE
//   pin 6  DCD#  status bit 5, data-in, paper end (pin 12)
//   pin 7  RI#   status bit 4, select (pin 13)
// D0-D3 (pins 2-5) are on ACBUS0-3 (BCBUS0-3) of the MPSSE chips; the FT232R
// has no line for them and the backend keeps the preserved nibble itself.
#pragma once

#include <cstdint>

namespace ombrel::port::ftdi {

// The low pin of each line.
inline constexpr int kShiftPin = 0;
inline constexpr int kClockPin = 1;
inline constexpr int kExecutePin = 2;
inline constexpr int kErrorPin = 3;
inline constexpr int kDataOutPin = 4;
inline constexpr int kAcknowledgePin = 5;
inline constexpr int kDataInPin = 6;
inline constexpr int kSelectPin = 7;

// The acknowledge as a low-pin mask: what the MPSSE's wait on GPIOL1 watches.
inline constexpr uint8_t kAcknowledgePinMask = 1u << kAcknowledgePin;

// Low pins the chip drives; the others are inputs in every mode.
inline constexpr uint8_t kLowOutputs =
    (1u << kShiftPin) | (1u << kClockPin) | (1u << kExecutePin) | (1u << kDataOutPin);
inline constexpr uint8_t kLowInputs = static_cast<uint8_t>(~kLowOutputs);
// High pins (ACBUS) the MPSSE chips drive: ACBUS0-3, D0-D3. ACBUS4-7 stay inputs.
inline constexpr uint8_t kHighOutputs = 0x0F;

// Status bits the module does not drive read 1, as on the simulated board.
inline constexpr uint8_t kUndrivenStatusBits = 0x87;

namespace wiring_detail {

struct Line {
  int registerBit;
  int pin;
};
// Data-register bits 4-7 on their low pins.
inline constexpr Line kDataLines[] = {
    {4, kClockPin}, {5, kShiftPin}, {6, kExecutePin}, {7, kDataOutPin}};
// Status-register bits 3-6 on their low pins.
inline constexpr Line kStatusLines[] = {
    {3, kErrorPin}, {4, kSelectPin}, {5, kDataInPin}, {6, kAcknowledgePin}};

template <const Line (&kLines)[4], bool kToPins>
constexpr uint8_t Map(uint8_t bits) {
  uint8_t result = 0;
  for (const Line& line : kLines) {
    const int from = kToPins ? line.registerBit : line.pin;
    const int to = kToPins ? line.pin : line.registerBit;
    if ((bits >> from) & 1) result = static_cast<uint8_t>(result | (1u << to));
  }
  return result;
}

}  // namespace wiring_detail

// The low output pins for a data-register value (D4-D7).
constexpr uint8_t LowPinsForData(uint8_t data) {
  return wiring_detail::Map<wiring_detail::kDataLines, true>(data);
}
// The high output pins for a data-register value (D0-D3), MPSSE chips only.
constexpr uint8_t HighPinsForData(uint8_t data) {
  return static_cast<uint8_t>(data & kHighOutputs);
}

// The status register for the low pins read.
constexpr uint8_t StatusFromLowPins(uint8_t pins) {
  return static_cast<uint8_t>(kUndrivenStatusBits |
                              wiring_detail::Map<wiring_detail::kStatusLines, false>(pins));
}

// The board's side of the same wires, for the emulated chip.
// Data bits 4-7 for the levels on the low pins.
constexpr uint8_t DataFromLowPins(uint8_t pins) {
  return wiring_detail::Map<wiring_detail::kDataLines, false>(pins);
}
// The low pins' levels that the board's status register drives.
constexpr uint8_t LowPinsFromStatus(uint8_t status) {
  return wiring_detail::Map<wiring_detail::kStatusLines, true>(status);
}

static_assert(LowPinsForData(0xF0) == kLowOutputs);
static_assert(LowPinsFromStatus(0x78) == kLowInputs);
static_assert(LowPinsFromStatus(0x40) == kAcknowledgePinMask);

}  // namespace ombrel::port::ftdi
