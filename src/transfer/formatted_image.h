// Image files in a text format on the module's side: their words into the
// memory, and a range's words into a file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/image_format.h"
#include "image/image_words.h"
#include "transfer/image_file.h"

namespace ombrel::transfer {

// The whole file, read and checked before anything reaches the module, a
// line at a time: throws RunFailure naming the file and line of the first
// fault as soon as it is read.
std::vector<image::WordRun> ReadFormattedImage(InputImage& image, image::ImageFormat format,
                                               const image::ImageLimits& limits);

// Each run as one run of frames: the first word with its address, every
// further one with the next-word frame.
void WriteWordRuns(std::span<const image::WordRun> runs, uint32_t base);

// The file that holds `words`, the first at `start`, for the module's
// data width.
std::string FormattedImage(image::ImageFormat format, uint32_t start,
                           std::span<const uint8_t> words);

}  // namespace ombrel::transfer
