// The lines of a GPIO chip wired in place of a parallel port: which signal
// each carries, in the order --port=gpio:CHIP:LINES names them, and the
// Raspberry Pi header's wiring that --port=gpio takes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::port::gpio {

// One line of the wiring: the register bit it stands for.
struct Signal {
  const char* name;  // for messages: "the clock (D4)"
  bool output;       // driven by the tool (a data bit), else read (a status bit)
  int registerBit;   // of the data register for an output, else of the status register
};

// The four outputs, the four inputs, then optionally D0-D3.
inline constexpr std::array<Signal, 12> kSignals{{
    {"the clock (D4)", true, 4},
    {"the shift flag (D5)", true, 5},
    {"the execute flag (D6)", true, 6},
    {"data-out (D7)", true, 7},
    {"the acknowledge (status bit 6)", false, 6},
    {"data-in (status bit 5)", false, 5},
    {"output bit 0 (status bit 3)", false, 3},
    {"output bit 1 (status bit 4)", false, 4},
    {"D0", true, 0},
    {"D1", true, 1},
    {"D2", true, 2},
    {"D3", true, 3},
}};
inline constexpr size_t kLeastLines = 8;   // the handshake and the status lines
inline constexpr size_t kMostLines = 12;   // with D0-D3
inline constexpr size_t kFirstInput = 4;   // the index of the acknowledge
inline constexpr size_t kFirstNibble = 8;  // the index of D0

// Status bits no line carries read 1, as on the simulated board.
inline constexpr uint8_t kUndrivenStatusBits = 0x87;

// The labels of the chip behind a Raspberry Pi's 40-pin header: the
// BCM2835-family SoCs' own (Pi 1-3, Zero), the BCM2711's (Pi 4, 400), and
// the RP1's (Pi 5), which is not always gpiochip0.
inline constexpr std::array<const char*, 3> kHeaderChipLabels{
    {"pinctrl-bcm2835", "pinctrl-bcm2711", "pinctrl-rp1"}};

// The header's lines the default wiring takes (offsets, which are the BCM
// GPIO numbers on every Pi): none of them is I2C, SPI, a UART or the ID
// EEPROM's. With D0-D3 wired, GPIO12, 13, 16 and 26 carry them.
inline constexpr std::array<unsigned, 12> kHeaderLines{
    {17, 27, 22, 23, 24, 25, 5, 6, 12, 13, 16, 26}};

// The consumer the kernel shows for our lines.
inline constexpr const char* kConsumer = "ombrel";

// The longest name the kernel keeps for a line or a chip, its terminator taken off.
inline constexpr size_t kLongestName = 31;

// LINES, comma-separated: 8 or 12 offsets ("17") or line names ("GPIO17"),
// each of letters, digits and "_-."; nullopt when it is not that.
std::optional<std::vector<std::string>> SplitLines(std::string_view text);

// The default lines as LINES writes them: "17,27,22,23,24,25,5,6".
std::string DefaultLinesText();

}  // namespace ombrel::port::gpio
