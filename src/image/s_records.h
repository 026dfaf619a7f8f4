// Motorola S-record image files: S0 header, S1/S2/S3 data, S5/S6 count and
// S9/S8/S7 termination records; one byte per word.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/image_words.h"
#include "image/text_lines.h"

namespace ombrel::image {

// Every record checked: its form, count byte, checksum and type; a count
// record must match the data records before it, and the file must end with
// a termination record and hold nothing after it.
std::vector<WordRun> ReadSRecords(TextSource& text, const ImageLimits& limits);

// An S0 header, 16 data bytes a record in S1, S2 or S3 (the shortest
// address that holds the highest one), the count record (S5, or S6 past
// 65535 records), and the termination record that matches the data
// records, with `start`.
std::string WriteSRecords(uint32_t start, std::span<const uint8_t> words, int dataWidth);

}  // namespace ombrel::image
