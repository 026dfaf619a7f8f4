// The first diagnostic step: walking ones and zeros over the data lines.
#pragma once

#include <cstdint>
#include <vector>

#include "common/run_results.h"

namespace ombrel::diag {

struct DataLineFindings {
  uint32_t faultyLines = 0;                   // bit k set: data line k is blamed
  std::vector<results::LineVerdict> records;  // the verdicts, in the order shown
};

// Writes and reads back, at each of a few addresses, every walking one,
// every walking zero, all zeros and all ones; at a few more when a line
// fails alike at half of them or more but not at all. A line is blamed only
// when it fails the same way at more than two thirds of the addresses, so a
// faulty cell at one of them is left to the cell test, and a faulty word
// does not hide a line.
DataLineFindings CheckDataLines(uint32_t base);

// The addresses used: 0, the last address, and the two with alternating
// bits, without repeats.
std::vector<int32_t> DataLineAddresses(int32_t lastAddress);

// The addresses added when the first do not agree: other mixes of 1s and
// 0s, 1 and the one below the last, without those of the first.
std::vector<int32_t> DataLineSecondAddresses(int32_t lastAddress);

// Whether the read-back at the first addresses leaves a line in doubt.
bool DataLinesNeedSecondLook(int width, const std::vector<std::vector<uint32_t>>& readBack);

// The patterns written at each address, in order: all zeros, all ones,
// the walking ones, the walking zeros.
std::vector<uint32_t> DataLinePatterns(int width);

// The verdicts for what was read back: readBack[i][p] is pattern p read at
// the i-th address. `everyWordRead`: those addresses are all the module's
// words, so that a line failing at each of them, but not alike at enough,
// cannot be told from its cells (said so, and left out as a faulty line).
DataLineFindings ExplainDataLines(int width, const std::vector<std::vector<uint32_t>>& readBack,
                                  bool everyWordRead = false);

}  // namespace ombrel::diag
