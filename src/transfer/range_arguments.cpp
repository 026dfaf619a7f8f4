// Addresses, ranges, data values and file arguments of "-r" and "-w".
#include "transfer/range_arguments.h"

#include "link/module_geometry.h"

namespace ombrel::transfer {
namespace {

// A number as "%x" reads it: white space, a sign, an optional 0x, then hex
// digits up to the first character that is not one.
struct HexNumber {
  bool found = false;
  bool negative = false;
  uint64_t magnitude = 0;  // modulo 2^64
  bool above32 = false;    // magnitude beyond 0xFFFFFFFF
  bool above64 = false;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

HexNumber ReadHexNumber(std::string_view text, size_t& position) {
  HexNumber number;
  while (position < text.size() && IsSpace(text[position])) ++position;
  if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
    number.negative = text[position] == '-';
    ++position;
  }
  // The prefix counts only with a digit behind it; "0x" alone reads as 0.
  if (position + 2 < text.size() && text[position] == '0' &&
      (text[position + 1] == 'x' || text[position + 1] == 'X') &&
      HexDigit(text[position + 2]) >= 0) {
    position += 2;
  }
  for (; position < text.size() && HexDigit(text[position]) >= 0; ++position) {
    number.found = true;
    if (number.magnitude >> 60 != 0) number.above64 = true;
    number.magnitude = (number.magnitude << 4) | static_cast<uint64_t>(HexDigit(text[position]));
    if (number.above64 || number.magnitude > 0xFFFFFFFFu) number.above32 = true;
  }
  return number;
}

// The 32-bit pattern of a number that fits, read as a signed value.
int64_t SignedValue(const HexNumber& number) {
  if (number.above32) return number.negative ? INT64_MIN : INT64_MAX;
  uint32_t pattern = static_cast<uint32_t>(number.magnitude);
  if (number.negative) pattern = 0u - pattern;
  return static_cast<int32_t>(pattern);
}

}  // namespace

AddressArgument ParseAddress(std::string_view text) {
  size_t position = 0;
  const HexNumber number = ReadHexNumber(text, position);
  AddressArgument argument;
  if (!number.found) return argument;
  argument.hasNumber = true;
  argument.used = position;
  argument.address = SignedValue(number);
  if (number.above32) {
    argument.shown = number.above64 ? UINT64_MAX : number.magnitude;
  } else {
    argument.shown = static_cast<uint32_t>(argument.address);
  }
  return argument;
}

RangeArgument ParseRange(std::string_view text) {
  size_t position = 0;
  RangeArgument range;
  const HexNumber start = ReadHexNumber(text, position);
  range.hasStart = start.found;
  range.used = position;
  if (!start.found || position >= text.size() || text[position] != '-') return range;
  range.dash = position;
  ++position;
  const HexNumber end = ReadHexNumber(text, position);
  if (!end.found) return range;
  range.used = position;
  range.readable = true;
  range.start = SignedValue(start);
  range.end = SignedValue(end);
  return range;
}

std::optional<uint8_t> ParseDataValue(std::string_view text) {
  return ReadDataValue(text).value;
}

DataValueArgument ReadDataValue(std::string_view text) {
  size_t position = 0;
  const HexNumber number = ReadHexNumber(text, position);
  DataValueArgument argument;
  if (!number.found) return argument;
  const uint64_t value = number.negative ? 0 - number.magnitude : number.magnitude;
  argument.value = static_cast<uint8_t>(value & 0xFF);
  argument.used = position;
  return argument;
}

bool IsValidAddress(int64_t address) {
  return address >= 0 && address <= link::moduleGeometry.lastAddress;
}

bool IsValidRange(int64_t start, int64_t end) {
  const int64_t last = link::moduleGeometry.lastAddress;
  return start >= 0 && start <= last && start < end && end >= 0 && end <= last;
}

bool IsValidRange(const RangeArgument& range) {
  return range.readable && IsValidRange(range.start, range.end);
}

std::string FileNameOf(std::string_view argument) {
  return argument.empty() ? std::string() : std::string(argument.substr(1));
}

bool ContainsDash(std::string_view argument) {
  return argument.find('-') != std::string_view::npos;
}

}  // namespace ombrel::transfer
