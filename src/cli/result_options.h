// The leading --report=FILE and --fail-map=FILE.png options.
#pragma once

#include <string>

#include "cli/leading_options.h"

namespace ombrel::cli {

struct ResultOptions {
  std::string reportPath;   // "" when not asked for
  std::string failMapPath;  // "" when not asked for
};

// The leading options' rows: --report=FILE and --fail-map=FILE.png taken
// into the options. A missing file and a map not named .png throw
// RunFailure with the usage status.
void TakeReportOption(const GivenOption& given, LeadingOptions& options);
void TakeFailMapOption(const GivenOption& given, LeadingOptions& options);

// Refuses (RunFailure, usage status) options that `command` cannot honour:
// a report for a command that does not talk to the module, a map for one
// that tests no memory. Nothing has been opened when this is called.
void CheckResultOptions(const ResultOptions& options, const char* command);

}  // namespace ombrel::cli
