// What the two record formats share: their lines, hexadecimal byte pairs
// and checksums.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image/image_words.h"
#include "image/text_lines.h"

namespace ombrel::image {

// The lines of a file one by one, numbered from 1, with a CR before the
// newline and the spaces around a record taken off.
class RecordLines {
 public:
  RecordLines(TextSource& source, const ImageLimits& limits) : lines_(source, limits) {}
  // False at the end of the text; `line` holds until the next call.
  bool Next(std::string_view& line);
  uint64_t number() const { return lines_.number(); }

 private:
  TextLines lines_;
};

// Pairs of hexadecimal digits, either case, as bytes; refuses a character
// that is not a digit and an odd count.
std::vector<uint8_t> DecodeHexBytes(std::string_view digits, const ImageLimits& limits,
                                    uint64_t line);

// The record's last byte, its checksum, against `expected`; refuses a
// mismatch with both values.
void CheckChecksum(uint8_t given, uint8_t expected, const ImageLimits& limits, uint64_t line);

// Two upper-case hexadecimal digits.
void AppendHexByte(std::string& out, uint8_t byte);

// "%02x" of a byte, for messages.
std::string HexByteText(uint8_t byte);

}  // namespace ombrel::image
