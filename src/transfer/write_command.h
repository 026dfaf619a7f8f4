// The write command, "-w": a word, a range fill, or an image file into the memory.
#pragma once

#include <cstdint>
#include <vector>

#include "image/image_words.h"
#include "transfer/command_line.h"

namespace ombrel::transfer {

// Runs "-w" with its arguments; under line.strict a doubtful reading of them
// is refused before any frame that writes.
int WriteCommand(const CommandLine& line, uint32_t base);
// The same, without --strict.
int WriteCommand(int argumentCount, char** arguments, uint32_t base);

// The same, adding every run of words that was sent to `written`, in the
// order sent.
int WriteCommand(const CommandLine& line, uint32_t base, std::vector<image::WordRun>* written);
int WriteCommand(int argumentCount, char** arguments, uint32_t base,
                 std::vector<image::WordRun>* written);

}  // namespace ombrel::transfer
