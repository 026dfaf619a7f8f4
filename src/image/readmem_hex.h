// Verilog $readmemh image files: hexadecimal words separated by white
// space, "@address" lines (in words), "//" and "/* */" comments.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/image_words.h"
#include "image/text_lines.h"

namespace ombrel::image {

// Words from limits.first on, as $readmemh loads them from its start
// address, until an "@address" moves on. Digits may be split by '_'; an x
// or z digit, which the module cannot store, is refused.
std::vector<WordRun> ReadReadmemHex(TextSource& text, const ImageLimits& limits);

// "@start", then one word a line in as many digits as `dataWidth` needs.
std::string WriteReadmemHex(uint32_t start, std::span<const uint8_t> words, int dataWidth);

}  // namespace ombrel::image
