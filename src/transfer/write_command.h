// The write command, "-w": a word, a range fill, or an image file into the memory.
#pragma once

#include <cstdint>
#include <vector>

#include "image/image_words.h"

namespace ombrel::transfer {

// Runs "-w" with its arguments.
int WriteCommand(int argumentCount, char** arguments, uint32_t base);

// The same, adding every run of words that was sent to `written`, in the
// order sent.
int WriteCommand(int argumentCount, char** arguments, uint32_t base,
                 std::vector<image::WordRun>* written);

}  // namespace ombrel::transfer
