// The words of an image file as runs of addresses, in the run's format, for
// writing and comparing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/image_words.h"
#include "transfer/image_file.h"

namespace ombrel::transfer {

struct ImageWords {
  std::vector<image::WordRun> runs;  // ascending, none empty
  bool beyondLimit = false;          // a raw file holds words past the limit
};

// A raw binary image, one byte per word, placed from address `start`: at
// most `limit` words, as one run (none when the file is empty). Throws
// RunFailure on a read error.
ImageWords ReadBinaryImageWords(InputImage& image, uint32_t start, uint64_t limit);

// The words of `image` in the run's chosen format for the addresses `first`
// to `last`: a raw image from `first` on, a text image at the addresses it
// gives its words, each checked against them (`wholeMemory`: they are the
// memory's). A text image is read and checked whole; its faults throw
// RunFailure naming the file and line.
ImageWords ReadImageWords(InputImage& image, const std::string& fileName, uint32_t first,
                          uint32_t last, bool wholeMemory);

}  // namespace ombrel::transfer
