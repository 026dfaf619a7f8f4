// How the parallel port's registers are wired to an FTDI chip's pins.
//
// FT232H, and channel A or B of the FT2232H, in MPSSE mode:
//   D0-D7 (connector pins 2-9)             on ADBUS0-7 (BDBUS0-7 on channel B)
//   status bit 3, error (pin 15)           on ACBUS0 (BCBUS0)
//   status bit 4, select (pin 13)          on ACBUS1
//   status bit 5, data-in, paper-end (12)  on ACBUS2
//   status bit 6, acknowledge (pin 10)     on ACBUS3
// FT232R in synchronous bit-bang mode, eight lines:
//   D4-D7 (connector pins 6-9)             on DBUS0-3 (TXD, RXD, RTS#, CTS#)
//   status bits 3-6 (pins 15, 13, 12, 10)  on DBUS4-7 (DTR#, DSR#, DCD#, RI#)
//   D0-D3 have no line: the backend keeps the preserved nibble itself.
#pragma once

#include <cstdint>

#include "port/ftdi/ftdi_chip.h"

namespace ombrel::port::ftdi {

// Status bits the module does not drive read 1, as on the simulated board.
inline constexpr uint8_t kUndrivenStatusBits = 0x87;
inline constexpr int kFirstStatusBit = 3;  // status bits 3-6 are the four inputs

// MPSSE: every ADBUS line drives the board; ACBUS0-3 are inputs, and the
// high ACBUS lines are left as inputs too.
inline constexpr uint8_t kAdbusOutputs = 0xFF;
inline constexpr uint8_t kAcbusOutputs = 0x00;
// Bit-bang: DBUS0-3 drive D4-D7, DBUS4-7 are the inputs.
inline constexpr uint8_t kDbusOutputs = 0x0F;

// The output pins for a data-register value.
inline uint8_t PinsForData(LineMode mode, uint8_t data) {
  return mode == LineMode::kMpsse ? data : static_cast<uint8_t>(data >> 4);
}

// The status register for the input pins read: ACBUS in MPSSE, DBUS in bit-bang.
inline uint8_t StatusFromPins(LineMode mode, uint8_t pins) {
  const uint8_t inputs = mode == LineMode::kMpsse ? pins & 0x0F : pins >> 4;
  return static_cast<uint8_t>(kUndrivenStatusBits | (inputs << kFirstStatusBit));
}

// The board's side of the same wires, for the emulated chip.
// The data register the board sees for the output pins; `undriven` gives
// D0-D3 where the chip has no line for them.
inline uint8_t DataFromPins(LineMode mode, uint8_t pins, uint8_t undriven) {
  if (mode == LineMode::kMpsse) return pins;
  return static_cast<uint8_t>(((pins & kDbusOutputs) << 4) | (undriven & 0x0F));
}

// The input pins for the board's status register, in the input pins' places.
inline uint8_t PinsFromStatus(LineMode mode, uint8_t status) {
  const uint8_t inputs = (status >> kFirstStatusBit) & 0x0F;
  return mode == LineMode::kMpsse ? inputs : static_cast<uint8_t>(inputs << 4);
}

}  // namespace ombrel::port::ftdi
