// The command front end: chooses one command from the first argument.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "cli/leading_options.h"
#include "port/port_backend.h"

namespace ombrel::cli {

// I/O address of the parallel port's data register.
inline constexpr uint32_t kPortBase = 0x378;

// Opens the port; throws RunFailure when it cannot be had.
using PortOpener = std::function<std::unique_ptr<port::PortBackend>()>;

// Runs the command named by argv[1] under the leading options `options`,
// read off before it, on the port at `base` and returns the exit status;
// argv[argc] is a null pointer, as main's is. A command that uses the port
// gets it from `openPort`, which is called just before, so that the others
// never touch it; without an opener it uses the port that is open already.
// The port that options.port names is the caller's to open.
int RunFrontEnd(const LeadingOptions& options, int argc, char** argv, uint32_t base = kPortBase,
                const PortOpener& openPort = nullptr);

// The same with the leading options read from argv first.
int RunFrontEnd(int argc, char** argv, uint32_t base = kPortBase,
                const PortOpener& openPort = nullptr);

// The program name, argv[first] and all after it, then a null pointer: the
// argument vector of the command after its leading options.
std::vector<char*> CommandVector(int argc, char** argv, int first);

// `run` (RunFrontEnd and what chooses its port), with a run failure turned
// into "ombrel: ..." on standard error and its status.
int RunGuarded(const std::function<int()>& run);

}  // namespace ombrel::cli
