// The leading --port=PORT option and OMBREL_PORT: which parallel port to use.
#include "cli/port_option.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>

#include "common/run_failure.h"
#include "port/gpio/gpio_lines.h"

namespace ombrel::cli {
namespace {

constexpr std::string_view kOption = "--port";
constexpr std::string_view kVariable = "OMBREL_PORT";
constexpr std::string_view kShortPrefix = "parport";
constexpr uint32_t kHighestBase = 0xfffe;  // its status register is at 0xffff
// The forms this platform takes, for every refusal.
constexpr const char* kForms =
    port::kLptNames
        ? "PORT is a port's name (LPT1), an I/O base in hexadecimal from 0x1 to 0xfffe (0x278), "
          "or ftdi for an FTDI USB adapter (ftdi, ftdi:SERIAL)"
        : "PORT is a ppdev device (/dev/parport1), its name (parport1), an I/O base in "
          "hexadecimal from 0x1 to 0xfffe (0x278), ftdi for an FTDI USB adapter (ftdi, "
          "ftdi:SERIAL), or gpio for a GPIO chip's lines (gpio, gpio:CHIP, gpio:CHIP:LINES)";

[[noreturn]] void Refuse(std::string_view source, std::string_view text) {
  throw RunFailure(
      std::string(source) + "=" + std::string(text) + ": not a parallel port; " + kForms,
      kExitUsage);
}

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(c) != 0; });
}

// "0x" and hexadecimal digits only: no sign, no space, no suffix.
bool ReadBase(std::string_view text, uint32_t& base) {
  if (text.size() < 3 || text.size() > 10 || text[0] != '0' || text[1] != 'x') return false;
  const char* first = text.data() + 2;
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(first, last, base, 16);
  return error == std::errc() && end == last && base >= 1 && base <= kHighestBase;
}

// "parport" and a port number as the kernel writes it: no leading zero.
bool IsShortName(std::string_view text) {
  if (text.substr(0, kShortPrefix.size()) != kShortPrefix) return false;
  const std::string_view number = text.substr(kShortPrefix.size());
  return AllDigits(number) && number.size() <= 3 && (number == "0" || number[0] != '0');
}

// "LPT" and a port number from 1, in any case, as Windows names its ports.
bool IsLptName(std::string_view text) {
  if (text.size() < 4 || text.size() > 6) return false;
  for (size_t i = 0; i < 3; ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != "LPT"[i]) return false;
  }
  const std::string_view number = text.substr(3);
  return AllDigits(number) && number[0] != '0';
}

constexpr std::string_view kFtdi = "ftdi";
constexpr size_t kLongestSerial = 16;  // FTDI's EEPROM holds up to 16 characters

[[noreturn]] void RefuseAdapter(std::string_view source, std::string_view text) {
  throw RunFailure(std::string(source) + "=" + std::string(text) +
                       ": not an FTDI adapter; name one as ftdi (the one plugged in), "
                       "ftdi:SERIAL (ftdi:FT6ZQ1AB), ftdi:@LOCATION (ftdi:@1-1.2, by the USB "
                       "path its listing gives), or a channel of an FT2232H as ftdi:SERIAL:B "
                       "or ftdi::B",
                   kExitUsage);
}

bool IsSerial(std::string_view text) {
  return text.size() <= kLongestSerial && std::all_of(text.begin(), text.end(), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' ||
                  c == '.';
         });
}

// "1-1.2": a bus, then ports joined by '.', each a number. '@' is no
// character of a serial number, so the form cannot be read as one.
bool IsLocation(std::string_view text) {
  const size_t dash = text.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == text.size()) return false;
  if (!std::all_of(text.begin(), text.begin() + static_cast<long>(dash),
                   [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
    return false;
  }
  char previous = '-';
  for (const char c : text.substr(dash + 1)) {
    const bool digit = std::isdigit(static_cast<unsigned char>(c)) != 0;
    if (!digit && (c != '.' || previous == '.' || previous == '-')) return false;
    previous = c;
  }
  return previous != '.';
}

// "ftdi", "ftdi:SERIAL", "ftdi:@LOCATION", "ftdi:SERIAL:B", "ftdi:@LOCATION:B",
// "ftdi::B"; the channel in either case.
port::PortRequest ParseAdapter(std::string_view text, std::string_view source) {
  port::PortRequest request;
  request.kind = port::PortRequest::Kind::kFtdi;
  if (text == kFtdi) return request;
  const std::string_view rest = text.substr(kFtdi.size() + 1);
  const size_t colon = rest.find(':');
  const std::string_view serial = rest.substr(0, colon);
  const bool location = serial.starts_with('@');
  if (location ? !IsLocation(serial.substr(1)) : !IsSerial(serial)) RefuseAdapter(source, text);
  request.serial = serial;
  if (colon == std::string_view::npos) {
    if (serial.empty()) RefuseAdapter(source, text);
    return request;
  }
  const std::string_view channel = rest.substr(colon + 1);
  if (channel.size() != 1) RefuseAdapter(source, text);
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(channel[0])));
  if (letter != 'A' && letter != 'B') RefuseAdapter(source, text);
  request.channel = letter - 'A';
  return request;
}

bool IsAdapter(std::string_view text) {
  return text == kFtdi || text.substr(0, kFtdi.size() + 1) == "ftdi:";
}

constexpr std::string_view kGpio = "gpio";
constexpr std::string_view kGpioNode = "/dev/gpiochip";

[[noreturn]] void RefuseGpio(std::string_view source, std::string_view text) {
  throw RunFailure(std::string(source) + "=" + std::string(text) +
                       ": not GPIO lines; name them as gpio (a Raspberry Pi's header), "
                       "gpio:CHIP (gpiochip0, or the chip's label) or gpio:CHIP:LINES, 8 or 12 "
                       "line offsets or names joined by commas: the clock, shift, execute and "
                       "data-out, then the acknowledge, data-in, output bits 0 and 1, then "
                       "optionally D0-D3 (see ombrel(1))",
                   kExitUsage);
}

bool IsGpio(std::string_view text) {
  return port::kGpioPorts &&
         (text == kGpio || text.starts_with("gpio:") || text.starts_with(kGpioNode));
}

bool IsChipName(std::string_view text) {
  return text.size() <= port::gpio::kLongestName &&
         std::all_of(text.begin(), text.end(), [](char c) {
           return std::isgraph(static_cast<unsigned char>(c)) != 0 && c != ',';
         });
}

// "gpio", "gpio:CHIP", "gpio:CHIP:LINES", "gpio::LINES", "/dev/gpiochipN".
// A label may hold a colon ("INTC1055:00"), LINES never does, and holds
// commas, which no chip's name does.
port::PortRequest ParseGpio(std::string_view text, std::string_view source) {
  port::PortRequest request;
  request.kind = port::PortRequest::Kind::kGpio;
  if (text.starts_with(kGpioNode)) {
    if (!AllDigits(text.substr(kGpioNode.size()))) RefuseGpio(source, text);
    request.device = text;
    return request;
  }
  if (text == kGpio) return request;
  std::string_view chip = text.substr(kGpio.size() + 1);
  if (chip.find(',') != std::string_view::npos) {
    const size_t colon = chip.rfind(':');
    if (colon == std::string_view::npos) RefuseGpio(source, text);
    auto lines = port::gpio::SplitLines(chip.substr(colon + 1));
    if (!lines) RefuseGpio(source, text);
    request.lines = std::move(*lines);
    chip = chip.substr(0, colon);
  } else if (chip.empty()) {
    RefuseGpio(source, text);
  }
  if (!IsChipName(chip)) RefuseGpio(source, text);
  request.device = chip;
  return request;
}

// Windows has no device nodes for its ports: a name written as on Linux
// (in a script, or OMBREL_PORT carried over) is refused where it was given.
void RefuseDeviceWhereLptNames(const port::PortRequest& request, std::string_view source,
                               std::string_view text) {
  if (!port::kLptNames || request.kind != port::PortRequest::Kind::kDevice) return;
  const std::string name(source);
  const std::string way = source == kOption ? "give " + name + "=LPT1 or " + name + "=0xBASE"
                                            : "set " + name + "=LPT1 or " + name + "=0xBASE";
  throw RunFailure(name + "=" + std::string(text) +
                       ": on Windows a port is named LPTn or by its I/O base, not as a device; " +
                       way +
                       " (Device Manager, Ports (COM & LPT): the port's name, and its "
                       "Resources, I/O Range)",
                   kExitUsage);
}

}  // namespace

port::PortRequest ParsePort(std::string_view text, std::string_view source) {
  port::PortRequest request;
  if (IsAdapter(text)) {
    request = ParseAdapter(text, source);
  } else if (IsGpio(text)) {
    request = ParseGpio(text, source);
  } else if (ReadBase(text, request.base)) {
    request.kind = port::PortRequest::Kind::kBase;
  } else if (IsShortName(text)) {
    request.kind = port::PortRequest::Kind::kDevice;
    request.device = "/dev/" + std::string(text);
  } else if (port::kLptNames && IsLptName(text)) {
    request.kind = port::PortRequest::Kind::kLptName;
    request.device = "LPT" + std::string(text.substr(3));
  } else if (text.size() > 1 && text[0] == '/') {
    // Any node may be named; whether it is a parallel port is checked on
    // the node itself before it is used.
    request.kind = port::PortRequest::Kind::kDevice;
    request.device = text;
  } else {
    Refuse(source, text);
  }
  return request;
}

void TakePortOption(const GivenOption& given, LeadingOptions& options) {
  if (!given.value) {
    // "--port ftdi": the value was given, without its '='.
    if (given.next != nullptr && given.next[0] != '-') {
      throw RunFailure("--port takes its value after '=': write --port=" + std::string(given.next) +
                           "; " + kForms,
                       kExitUsage);
    }
    throw RunFailure("--port needs a value, as in --port=0x278; " + std::string(kForms),
                     kExitUsage);
  }
  options.port = ParsePort(*given.value, kOption);
  RefuseDeviceWhereLptNames(*options.port, kOption, *given.value);
}

port::PortRequest ChosenPort(const LeadingOptions& options, const char* environment,
                             uint32_t defaultBase) {
  if (options.port) return *options.port;
  if (environment != nullptr) {
    const port::PortRequest request = ParsePort(environment, kVariable);
    RefuseDeviceWhereLptNames(request, kVariable, environment);
    return request;
  }
  port::PortRequest request;
  request.base = defaultBase;
  return request;
}

PortOption ReadPortOption(int argc, const char* const* argv, const char* environment,
                          uint32_t defaultBase) {
  const LeadingReading reading = ReadLeadingOptions(argc, argv);
  PortOption option;
  option.request = ChosenPort(reading.options, environment, defaultBase);
  option.firstCommandArgument = reading.firstCommandArgument;
  return option;
}

}  // namespace ombrel::cli
