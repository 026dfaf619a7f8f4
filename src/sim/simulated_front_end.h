// ombrel-sim's front end after its --sim- options: the leading options of
// the command line, then the command on the simulated board.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "port/port_backend.h"
#include "sim/sim_config.h"
#include "sim/sim_options.h"

namespace ombrel::sim {

// Powers up the board of `config` with its port at `base`, when the command
// uses the port; throws RunFailure when it cannot.
using BoardOpener =
    std::function<std::unique_ptr<port::PortBackend>(const SimConfig& config, uint32_t base)>;

// The arguments of argv from options.firstFrontEndArgument on: --format,
// --port (a base only; OMBREL_PORT names a real port and is not read),
// --verify, --report and --fail-map, then the command, run on the board
// `openBoard` gives. Returns the exit status; a refused option throws
// RunFailure with the usage status.
int RunSimulatedFrontEnd(const SimOptions& options, int argc, char** argv,
                         const BoardOpener& openBoard);

}  // namespace ombrel::sim
