// The command front end: chooses one command from the first argument.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "port/port_backend.h"

namespace ombrel::cli {

// I/O address of the parallel port's data register.
inline constexpr uint32_t kPortBase = 0x378;

// Opens the port; throws RunFailure when it cannot be had.
using PortOpener = std::function<std::unique_ptr<port::PortBackend>()>;

// Runs the command named by argv[1] (the first argument after the leading
// options: --verify, --report, --fail-map) on the port at `base` and returns
// the exit status; argv[argc] is a null pointer, as main's is. A command
// that uses the port gets it from `openPort`, which is called just before,
// so that the others never touch it; without an opener it uses the port
// that is open already.
int RunFrontEnd(int argc, char** argv, uint32_t base = kPortBase,
                const PortOpener& openPort = nullptr);

// `run` (RunFrontEnd and what chooses its port), with a run failure turned
// into "ombrel: ..." on standard error and its status.
int RunGuarded(const std::function<int()>& run);

}  // namespace ombrel::cli
