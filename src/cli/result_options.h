// The leading --report=FILE and --fail-map=FILE.png options.
#pragma once

#include <string>

namespace ombrel::cli {

struct ResultOptions {
  std::string reportPath;        // "" when not asked for
  std::string failMapPath;       // "" when not asked for
  int firstCommandArgument = 1;  // index of the command option in argv
};

// Reads the leading --report and --fail-map options (in either order, each
// at most once) from argv. A missing value, a repeat, a map not named .png
// and a --port after them throw RunFailure with the usage status.
ResultOptions ReadResultOptions(int argc, const char* const* argv);

// Refuses (RunFailure, usage status) options that `command` cannot honour:
// a report for a command that does not talk to the module, a map for one
// that tests no memory. Nothing has been opened when this is called.
void CheckResultOptions(const ResultOptions& options, const char* command);

}  // namespace ombrel::cli
