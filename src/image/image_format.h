// The formats an image file can have, and the one this run reads and writes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/image_words.h"
#include "image/text_lines.h"

namespace ombrel::image {

enum class ImageFormat {
  kBin,   // one byte per word, no addresses (the default)
  kIhex,  // Intel HEX
  kSrec,  // Motorola S-records
  kMem,   // hexadecimal words as Verilog's $readmemh reads them
};

// "bin", "ihex", "srec", "mem"; nullopt for any other name.
std::optional<ImageFormat> ImageFormatNamed(std::string_view name);

// Every text format behind the same two calls. A reader takes the file
// line by line as it arrives and refuses, naming the line, anything it
// cannot load whole, at the first line that shows it; a writer gives the
// file for `words`, the first at address `start`.
struct ImageCodec {
  std::vector<WordRun> (*readFrom)(TextSource& text, const ImageLimits& limits);
  std::string (*write)(uint32_t start, std::span<const uint8_t> words, int dataWidth);

  // A text already in memory.
  std::vector<WordRun> read(std::string_view text, const ImageLimits& limits) const;
};

// The codec of a text format; not for kBin.
const ImageCodec& CodecOf(ImageFormat format);

// The format of the run's image files, kBin until chosen; tests choose
// kBin again to reset it.
void ChooseImageFormat(ImageFormat format);
ImageFormat ChosenImageFormat();

}  // namespace ombrel::image
