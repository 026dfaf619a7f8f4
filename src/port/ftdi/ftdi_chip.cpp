// The FTDI chips the adapter backend drives, and what differs between them.
#include "port/ftdi/ftdi_chip.h"

#include <array>

namespace ombrel::port::ftdi {
namespace {

// FT232H and FT2232H are high-speed devices with 1 KB and 4 KB of buffer
// each way per channel; the FT232R is full speed with 256 bytes for the host
// and 128 for the commands.
constexpr std::array<ChipTraits, 3> kChips{{
    {ChipKind::kFt232h, "FT232H", "ft232h", 0x6014, 0x0900, LineMode::kMpsse, 512, 1024, 1024, 1},
    {ChipKind::kFt2232h, "FT2232H", "ft2232h", 0x6010, 0x0700, LineMode::kMpsse, 512, 4096, 4096,
     2},
    {ChipKind::kFt232r, "FT232R", "ft232r", 0x6001, 0x0600, LineMode::kSyncBitBang, 64, 256, 128,
     1},
}};

// Chips that share a product id with ours: the FT2232C/D has no 60 MHz
// clock, answers 0x8A, 0x8D and 0x97 as bad commands and has a 384-byte
// buffer with 64-byte packets; the FT232AM and FT232BM have no synchronous
// bit-bang.
struct Undrivable {
  uint16_t productId;
  uint16_t bcdDevice;
  const char* name;
};
constexpr std::array<Undrivable, 3> kUndrivable{{
    {0x6010, 0x0500, "FT2232C/D"},
    {0x6001, 0x0200, "FT232AM"},
    {0x6001, 0x0400, "FT232BM"},
}};

}  // namespace

std::optional<ChipKind> ChipWithIds(uint16_t productId, uint16_t bcdDevice) {
  for (const ChipTraits& chip : kChips) {
    if (chip.productId == productId && chip.bcdDevice == bcdDevice) return chip.kind;
  }
  return std::nullopt;
}

const char* UndrivableChipName(uint16_t productId, uint16_t bcdDevice) {
  for (const Undrivable& chip : kUndrivable) {
    if (chip.productId == productId && chip.bcdDevice == bcdDevice) return chip.name;
  }
  return nullptr;
}

std::string UndrivableChipsOnly(const std::string& found) {
  return "the FTDI adapter plugged in, " + found +
         ", has a chip ombrel cannot drive (the FT2232C/D lacks the FT2232H's MPSSE commands "
         "and speed, the FT232AM and FT232BM have no synchronous bit-bang); ombrel drives the "
         "FT232H, the FT2232H and the FT232R";
}

const ChipTraits& TraitsOf(ChipKind kind) {
  for (const ChipTraits& chip : kChips) {
    if (chip.kind == kind) return chip;
  }
  return kChips[0];
}

std::optional<ChipKind> ChipWithProductId(uint16_t productId) {
  for (const ChipTraits& chip : kChips) {
    if (chip.productId == productId) return chip.kind;
  }
  return std::nullopt;
}

std::optional<ChipKind> ChipWithSimName(std::string_view name) {
  for (const ChipTraits& chip : kChips) {
    if (name == chip.simName) return chip.kind;
  }
  return std::nullopt;
}

std::string AdapterName(ChipKind kind, const std::string& serial, int channel,
                        const std::string& where) {
  const ChipTraits& chip = TraitsOf(kind);
  std::string name = chip.name;
  if (!serial.empty()) name += " " + serial;
  if (chip.channels > 1) name += std::string(" channel ") + ChannelLetter(channel);
  return name + " (" + where + ")";
}

}  // namespace ombrel::port::ftdi
