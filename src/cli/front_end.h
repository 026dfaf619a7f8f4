// The command front end: chooses one command from the first argument.
#pragma once

#include <cstdint>
#include <functional>

namespace ombrel::cli {

// I/O address of the parallel port's data register.
inline constexpr uint32_t kPortBase = 0x378;

// Runs the command named by argv[1] on the port at `base` and returns the
// exit status.
int RunFrontEnd(int argc, char** argv, uint32_t base = kPortBase);

// `run` (RunFrontEnd and what chooses its port), with a run failure turned
// into "ombrel: ..." on standard error and its status.
int RunGuarded(const std::function<int()>& run);

}  // namespace ombrel::cli
