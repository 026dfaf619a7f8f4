// The second diagnostic step: aliasing among the power-of-two addresses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ombrel::diag {

struct AddressLineFindings {
  uint32_t faultyLines = 0;           // bit k set: address line k is blamed
  std::vector<std::string> verdicts;  // one line each, newline included
};

// Compares only the data lines in `goodDataLines` (those the data-line step
// did not blame). Words count as aliased only when, on some data line, a
// marker written at either shows at the other, with both polarities of
// marker and background: a faulty cell at one of these addresses never
// reads like that, and spoils only its own line of a real alias. Returns
// the lines blamed and one verdict line per fault found.
AddressLineFindings CheckAddressLines(uint32_t goodDataLines, uint32_t base);

}  // namespace ombrel::diag
