// What a chip's EEPROM sets a channel to.
#include "port/ftdi/eeprom_mode.h"

#include <algorithm>

namespace ombrel::port::ftdi {
namespace {

// The channel types of word 0, as FTDI numbers them.
constexpr uint8_t kTypeUart = 0x0;
constexpr uint8_t kTypeFifo245 = 0x1;
constexpr uint8_t kTypeFastSerial = 0x2;
constexpr uint8_t kTypeCpuFifo = 0x4;
constexpr uint8_t kTypeFt1248 = 0x8;
constexpr uint16_t kFt245rBit = 0x0001;
constexpr uint16_t kChecksumSeed = 0xAAAA;

EepromMode ModeOfType(uint8_t type) {
  switch (type) {
    case kTypeUart:
      return EepromMode::kUart;
    case kTypeFifo245:
      return EepromMode::kFifo245;
    case kTypeFastSerial:
      return EepromMode::kFastSerial;
    case kTypeCpuFifo:
      return EepromMode::kCpuFifo;
    case kTypeFt1248:
      return EepromMode::kFt1248;
    default:
      // A blank EEPROM reads all ones: the checksum decides.
      return EepromMode::kOther;
  }
}

uint8_t TypeOfMode(EepromMode mode) {
  switch (mode) {
    case EepromMode::kFifo245:
      return kTypeFifo245;
    case EepromMode::kFastSerial:
      return kTypeFastSerial;
    case EepromMode::kCpuFifo:
      return kTypeCpuFifo;
    case EepromMode::kFt1248:
      return kTypeFt1248;
    case EepromMode::kOther:
      return 0x7;
    case EepromMode::kUart:
    case EepromMode::kFt245r:
      break;
  }
  return kTypeUart;
}

uint16_t Checksum(std::span<const uint16_t> words) {
  uint16_t sum = kChecksumSeed;
  for (const uint16_t word : words) {
    sum = static_cast<uint16_t>(sum ^ word);
    sum = static_cast<uint16_t>((sum << 1) | (sum >> 15));
  }
  return sum;
}

// "ADBUS", "BDBUS", "DBUS": the low pins of the channel.
std::string LowBusOf(ChipKind kind, int channel) {
  if (kind == ChipKind::kFt232r) return "DBUS";
  return std::string(1, ChannelLetter(channel)) + "DBUS";
}

std::string WhatItDrives(ChipKind kind, int channel, EepromMode mode) {
  const std::string bus = LowBusOf(kind, channel);
  switch (mode) {
    case EepromMode::kFifo245:
      return "245 FIFO mode, in which " + bus + "0-7 are a data bus the chip drives";
    case EepromMode::kCpuFifo:
      return "CPU-style FIFO mode, in which " + bus + "0-7 are a data bus the chip drives";
    case EepromMode::kFt1248:
      return "FT1248 mode, in which " + bus + "0-7 are a data bus the chip drives";
    case EepromMode::kFastSerial:
      return "fast opto-isolated serial mode, in which " + bus +
             "3 is FSCTS, an output facing the module's error line (connector pin 15)";
    case EepromMode::kOther:
      return "a mode other than UART, in which the chip may drive " + bus + "0-7";
    case EepromMode::kUart:
    case EepromMode::kFt245r:
      break;
  }
  return "UART mode";
}

}  // namespace

size_t EepromWordsOf(ChipKind kind) {
  return kind == ChipKind::kFt232r ? 64 : 128;
}

EepromMode ModeInWordZero(ChipKind kind, int channel, uint16_t word0) {
  switch (kind) {
    case ChipKind::kFt232h:
      return ModeOfType(static_cast<uint8_t>(word0 & 0x0F));
    case ChipKind::kFt2232h:
      return ModeOfType(static_cast<uint8_t>((word0 >> (channel == 1 ? 8 : 0)) & 0x07));
    case ChipKind::kFt232r:
      return (word0 & kFt245rBit) != 0 ? EepromMode::kFt245r : EepromMode::kUart;
  }
  return EepromMode::kUart;
}

bool ChecksumHolds(std::span<const uint16_t> words) {
  if (words.size() < 2) return false;
  return Checksum(words.first(words.size() - 1)) == words.back();
}

std::string EepromRefusal(ChipKind kind, int channel, EepromMode mode, const std::string& adapter) {
  constexpr const char* kLeftAlone = "; the lines were left as they were";
  if (mode == EepromMode::kFt245r) {
    return adapter +
           " is an FT245R, as its EEPROM says: its DBUS0-7 are a FIFO's data bus that the chip "
           "drives against the module's lines, and ombrel drives the FT232R, not the FT245R" +
           kLeftAlone;
  }
  return adapter + " is set by its EEPROM to " + WhatItDrives(kind, channel, mode) +
         ", against the module's lines; ombrel needs the channel in UART mode, as the factory "
         "sets it: set its type back to UART (RS232) with ftdi_eeprom on Linux or FT_PROG on "
         "Windows, then unplug the adapter and plug it in again" +
         kLeftAlone;
}

std::vector<uint16_t> EepromImage(ChipKind kind, int channel, EepromMode mode) {
  std::vector<uint16_t> words(EepromWordsOf(kind), 0);
  if (mode == EepromMode::kFt245r) {
    words[0] = kFt245rBit;
  } else if (kind == ChipKind::kFt2232h) {
    words[0] = static_cast<uint16_t>(TypeOfMode(mode) << (channel == 1 ? 8 : 0));
  } else {
    words[0] = TypeOfMode(mode);
  }
  words.back() = Checksum(std::span<const uint16_t>(words).first(words.size() - 1));
  return words;
}

}  // namespace ombrel::port::ftdi
