// Giving the memory back after the diagnostic: every word its first read.
#pragma once

#include <cstdint>
#include <functional>

namespace ombrel::diag {

// Writes `firstLook(a)` to every word from 0 to wordCount - 1: one frame
// with an address, then next-word frames in runs, clear frames for the runs
// of zeros, which carry no data bits.
void WriteWordsBack(int64_t wordCount, const std::function<uint32_t(int64_t)>& firstLook,
                    uint32_t base);

}  // namespace ombrel::diag
