// The fail map's caption: the run's verdicts in words, one a line.
#pragma once

#include <string>
#include <vector>

#include "common/run_results.h"

namespace ombrel::cli {

// "memory test (fast): 2 errors in 256 words", then one line per error
// kept ("address 7: expected 00, read 08").
std::vector<std::string> MemoryTestVerdicts(const results::MemoryTestOutcome& outcome);

// A step of the diagnostic: its verdicts ("data lines: line 3 stuck at 1"),
// its faulty words ("word 1f: bit 2 stuck at 0"), or why it did not run.
std::vector<std::string> DiagnosisVerdicts(const results::DiagnosisStep& step);

}  // namespace ombrel::cli
