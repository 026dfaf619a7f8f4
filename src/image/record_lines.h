// What the two record formats share: their lines, hexadecimal byte pairs
// and checksums.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image/image_words.h"

namespace ombrel::image {

// The lines of a file one by one, numbered from 1, with a CR before the
// newline and the spaces around a record taken off.
class RecordLines {
 public:
  explicit RecordLines(std::string_view text) : rest_(text) {}
  // False at the end of the text.
  bool Next(std::string_view& line);
  int number() const { return number_; }

 private:
  std::string_view rest_;
  int number_ = 0;
  bool done_ = false;
};

// Pairs of hexadecimal digits, either case, as bytes; refuses a character
// that is not a digit and an odd count.
std::vector<uint8_t> DecodeHexBytes(std::string_view digits, const ImageLimits& limits, int line);

// The record's last byte, its checksum, against `expected`; refuses a
// mismatch with both values.
void CheckChecksum(uint8_t given, uint8_t expected, const ImageLimits& limits, int line);

// Two upper-case hexadecimal digits.
void AppendHexByte(std::string& out, uint8_t byte);

// "%02x" of a byte, for messages.
std::string HexByteText(uint8_t byte);

}  // namespace ombrel::image
