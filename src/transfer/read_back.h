// Reading back what a command wrote, with the fewest frames, and comparing.
#pragma once

#include <cstdint>
#include <vector>

#include "image/image_words.h"
#include "transfer/verify_report.h"

namespace ombrel::transfer {

// Reads every word of `runs` back, each run as one ReadWordAt and a
// ReadNextWord for each further word, and prints the verify report after
// the last frame. Returns 0 when all match, kExitTestFailed when not.
int VerifyRuns(const std::vector<image::WordRun>& runs, uint32_t base,
               ComparedWith with = ComparedWith::kWritten);

// The same for `count` words from `start` that should all hold `value`.
int VerifyFill(int32_t start, uint64_t count, uint8_t value, uint32_t base);

}  // namespace ombrel::transfer
