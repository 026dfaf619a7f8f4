// What the two record formats share: their lines, hexadecimal byte pairs
// and checksums.
#include "image/record_lines.h"

#include <cstdio>

namespace ombrel::image {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool RecordLines::Next(std::string_view& line) {
  if (!lines_.Next(line)) return false;
  line = Trimmed(line);
  return true;
}

std::vector<uint8_t> DecodeHexBytes(std::string_view digits, const ImageLimits& limits,
                                    uint64_t line) {
  std::vector<uint8_t> bytes;
  bytes.reserve(digits.size() / 2);
  for (size_t i = 0; i < digits.size(); ++i) {
    if (DigitValue(digits[i]) < 0) {
      RefuseLine(limits, line, ShownCharacter(digits[i]) + " is not a hexadecimal digit");
    }
  }
  if (digits.size() % 2 != 0) {
    RefuseLine(limits, line, "the record has an odd number of hexadecimal digits");
  }
  for (size_t i = 0; i < digits.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(DigitValue(digits[i]) << 4 | DigitValue(digits[i + 1])));
  }
  return bytes;
}

void CheckChecksum(uint8_t given, uint8_t expected, const ImageLimits& limits, uint64_t line) {
  if (given == expected) return;
  RefuseLine(
      limits, line,
      "checksum is " + HexByteText(given) + " where the record needs " + HexByteText(expected));
}

void AppendHexByte(std::string& out, uint8_t byte) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  out.push_back(kDigits[byte >> 4]);
  out.push_back(kDigits[byte & 0xf]);
}

std::string HexByteText(uint8_t byte) {
  char text[4];
  std::snprintf(text, sizeof text, "%02x", byte);
  return text;
}

}  // namespace ombrel::image
