// The FTDI chips the adapter backend drives, and what differs between them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::port::ftdi {

enum class ChipKind { kFt232h, kFt2232h, kFt232r };

// How the chip moves the lines: MPSSE commands (the H chips) or synchronous
// bit-bang, where every byte sent sets the outputs and samples the pins.
enum class LineMode { kMpsse, kSyncBitBang };

struct ChipTraits {
  ChipKind kind;
  const char* name;     // "FT232H", as messages and listings print it
  const char* simName;  // "ft232h", for --sim-adapter
  uint16_t productId;   // with FTDI's vendor id 0x0403
  uint16_t bcdDevice;   // the release number the chip reports
  LineMode mode;
  size_t maxPacket;      // bulk packet size: 512 at high speed, 64 at full speed
  size_t answerBuffer;   // bytes the chip holds for the host before it stalls
  size_t commandBuffer;  // bytes of commands it takes ahead of running them
  int channels;          // 2 for the FT2232H
};

inline constexpr uint16_t kFtdiVendorId = 0x0403;

const ChipTraits& TraitsOf(ChipKind kind);
// The chip with that USB product id, if it is one of ours.
std::optional<ChipKind> ChipWithProductId(uint16_t productId);
// The chip with that product id and release number (bcdDevice, which is
// what tells chips with one product id apart), if it is one of ours.
std::optional<ChipKind> ChipWithIds(uint16_t productId, uint16_t bcdDevice);
// The name of an FTDI chip that shares a product id with ours but cannot
// be driven ("FT2232C/D", "FT232BM"), or nullptr.
const char* UndrivableChipName(uint16_t productId, uint16_t bcdDevice);
// The message for a run that found only chips it cannot drive; `found` is
// "FT232BM (USB 1-2)".
std::string UndrivableChipsOnly(const std::string& found);
// The chip named as --sim-adapter names it ("ft232h").
std::optional<ChipKind> ChipWithSimName(std::string_view name);

// A channel of the FT2232H: 0 is A, 1 is B. Other chips have channel A only.
inline char ChannelLetter(int channel) {
  return static_cast<char>('A' + channel);
}

// "FT232H FT6ZQ1AB (USB 1-2)", "FT2232H FT6ZQ1AB channel B (USB 1-2)": the
// adapter as every message names it. `where` is how it is reached.
std::string AdapterName(ChipKind kind, const std::string& serial, int channel,
                        const std::string& where);

}  // namespace ombrel::port::ftdi
