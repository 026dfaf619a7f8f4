// Intel HEX image files: data records, extended linear (and segment)
// addresses, the start and end-of-file records; one byte per word.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/image_words.h"
#include "image/text_lines.h"

namespace ombrel::image {

// Every record checked: its form, length, checksum and type; the file must
// end with an end-of-file record and hold nothing after it.
std::vector<WordRun> ReadIntelHex(TextSource& text, const ImageLimits& limits);

// 16 data bytes a record, an extended linear address record wherever the
// upper 16 bits of the address change, a start linear address record with
// `start`, and the end-of-file record.
std::string WriteIntelHex(uint32_t start, std::span<const uint8_t> words, int dataWidth);

}  // namespace ombrel::image
