// The memory calls of the library: words read, written, cleared and
// compared on the bound board, with the tool's checks and messages.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ombrel/ombrel.h"

namespace ombrel::library {

// A value as one word of the frames: 0 to ff, else RunFailure (usage).
uint8_t WordValue(int value);

// An address or range outside the memory throws RunFailure with the
// tool's line for it. A range is inclusive and may be one word long.
int ReadWord(int64_t address, uint32_t base);
std::vector<uint8_t> ReadWords(int64_t start, int64_t end, uint32_t base);
void WriteWord(int64_t address, int value, uint32_t base);
// Nothing for no data; a run that ends early says that the memory was
// partly written, as the tool does.
void WriteWords(int64_t start, std::span<const uint8_t> data, uint32_t base);
void ClearWords(int64_t start, int64_t end, uint32_t base);

// `value` for every word of the range, checked as a fill is.
std::vector<uint8_t> FillWords(int64_t start, int64_t end, int value);

// The words from `start` read back against `expected`, in the bits the
// module keeps: every one that differs.
std::vector<Mismatch> CompareWords(int64_t start, std::span<const uint8_t> expected, uint32_t base);
// The same, a difference thrown as Error (status 3) with the verify
// report's last line and every word that differs.
void VerifyWords(int64_t start, std::span<const uint8_t> expected, uint32_t base);

}  // namespace ombrel::library
