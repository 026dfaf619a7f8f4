// PNG files of RGB pixels, with text chunks that say what the picture shows.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ombrel::cli {

// A keyword (1 to 79 Latin-1 characters) and its text.
using PngText = std::pair<std::string, std::string>;

// The bytes of a PNG file: `rgb` holds width * height pixels of three
// bytes, row by row from the top; each text goes in a tEXt chunk after the
// header chunk.
std::vector<uint8_t> EncodePng(const std::vector<uint8_t>& rgb, int width, int height,
                               const std::vector<PngText>& texts);

// The CRC-32 of PNG chunks (the one zlib and PNG define).
uint32_t PngCrc(const uint8_t* bytes, size_t count, uint32_t crc = 0);

}  // namespace ombrel::cli
