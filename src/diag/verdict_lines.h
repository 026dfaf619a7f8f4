// The console's text of the diagnostic's findings: one row a verdict's kind.
#pragma once

#include <string>
#include <vector>

#include "common/run_results.h"

namespace ombrel::diag {

// The verdict's line, newline included; a kind with no row (none the steps
// make) gives an empty string.
std::string VerdictLine(const results::LineVerdict& verdict);

// Each verdict's line, in order.
std::vector<std::string> VerdictLines(const std::vector<results::LineVerdict>& verdicts);

// "faulty word at address 1403  bits:40  bit 6 stuck at 0\n": how each
// failing bit of a word failed; the background in as many hex digits as
// `dataWidth` bits take.
std::string FaultyWordLine(const results::FaultyWord& word, int dataWidth);

}  // namespace ombrel::diag
