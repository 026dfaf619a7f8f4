// The second diagnostic step: aliasing among the power-of-two addresses.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "common/run_results.h"

namespace ombrel::diag {

struct AddressLineFindings {
  uint32_t faultyLines = 0;                   // bit k set: address line k is blamed
  uint32_t unjudgedLines = 0;                 // its probed words hold no data: left out too
  std::vector<results::LineVerdict> records;  // the verdicts, in the order shown
};

// Compares only the data lines in `goodDataLines` (those the data-line step
// did not blame). Words count as aliased only when, on some data line, a
// marker written at either shows at the other, with both polarities of
// marker and background: a faulty cell at one of these addresses never
// reads like that, and spoils only its own line of a real alias. Returns
// the lines blamed and a verdict per fault found; none with no good line.
AddressLineFindings CheckAddressLines(uint32_t goodDataLines, uint32_t base);

// aliased[i][j] over address 0 (index 0) and 2^k (index k + 1): the two
// reach the same word.
using AliasMatrix = std::vector<std::vector<bool>>;

// The verdicts that aliasing among those addresses gives. A line whose 2^k
// reaches word 0 is stuck, unless it pairs with another such line whose sum
// does not reach word 0 (asked of `sumReachesZero`): then the two carry
// their AND. Two lines whose powers alias without word 0 carry their OR.
AddressLineFindings ExplainAliases(const AliasMatrix& aliased, int addressWidth,
                                   const std::function<bool(int, int)>& sumReachesZero);

}  // namespace ombrel::diag
