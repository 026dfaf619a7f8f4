// What a chip's EEPROM sets a channel to, read before the tool drives a pin.
//
// The chip reads its EEPROM at power-up: a channel set for a FIFO or a fast
// serial interface drives pins that the wiring gives to the module's lines
// (ftdi_wiring.h), whatever bit mode the tool asks for later. Word 0 holds
// the channel types (libftdi's and FT_PROG's layout): on the FT232H bits
// 0-3 of byte 0; on the FT2232H bits 0-2 of byte 0 for channel A and of
// byte 1 for channel B; on the FT232R bit 0 of byte 0 says FT245R. A
// checksum that fails (a blank EEPROM reads all ones) makes the chip take
// its factory settings: UART.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "port/ftdi/ftdi_chip.h"

namespace ombrel::port::ftdi {

enum class EepromMode {
  kUart,
  kFifo245,
  kCpuFifo,
  kFastSerial,
  kFt1248,
  kFt245r,  // the FT232R's sibling, a FIFO chip
  kOther,   // a channel type the chip does not list
};

// The words the chip's EEPROM holds, its checksum the last: 128 on the H
// chips (a 93C56 or 93C66; a 93C46's 64 repeat), 64 in the FT232R.
size_t EepromWordsOf(ChipKind kind);

// The mode word 0 gives `channel`, before the checksum is known.
EepromMode ModeInWordZero(ChipKind kind, int channel, uint16_t word0);
// Whether the words' checksum holds, so that the chip takes them.
bool ChecksumHolds(std::span<const uint16_t> words);

// The mode the channel is in: its EEPROM's where the checksum holds, UART
// otherwise. `readWord` reads one word of the EEPROM; word 0 alone is read
// where it says UART.
template <typename ReadWord>
EepromMode ChannelModeOf(ChipKind kind, int channel, ReadWord readWord) {
  const uint16_t word0 = readWord(0);
  const EepromMode mode = ModeInWordZero(kind, channel, word0);
  if (mode == EepromMode::kUart) return mode;
  std::vector<uint16_t> words(EepromWordsOf(kind));
  words[0] = word0;
  for (size_t address = 1; address < words.size(); ++address) {
    words[address] = readWord(static_cast<uint8_t>(address));
  }
  const size_t half = words.size() / 2;
  const bool repeats = std::equal(words.begin(), words.begin() + static_cast<long>(half),
                                  words.begin() + static_cast<long>(half));
  const std::span<const uint16_t> all(words);
  const bool holds = ChecksumHolds(all) || (repeats && ChecksumHolds(all.first(half)));
  return holds ? mode : EepromMode::kUart;
}

// The refusal of a channel whose EEPROM sets `mode` (not kUart): what the
// chip drives in it and how to set it back. `adapter` names the channel.
std::string EepromRefusal(ChipKind kind, int channel, EepromMode mode, const std::string& adapter);

// An EEPROM whose checksum holds and that sets `mode` on `channel`, the
// other channel at UART; for the emulated chip.
std::vector<uint16_t> EepromImage(ChipKind kind, int channel, EepromMode mode);

}  // namespace ombrel::port::ftdi
