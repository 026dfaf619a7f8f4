// The command front end: chooses one command from the first argument.
#pragma once

#include <cstdint>

namespace ombrel::cli {

// I/O address of the parallel port's data register.
inline constexpr uint32_t kPortBase = 0x378;

// Runs the command named by argv[1] and returns the exit status.
int RunFrontEnd(int argc, char** argv);

// RunFrontEnd, with a run failure turned into "ombrel: ..." on standard
// error and its status.
int RunGuarded(int argc, char** argv);

}  // namespace ombrel::cli
