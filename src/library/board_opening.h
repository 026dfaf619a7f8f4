// The port of a library board: a real one from any --port form, or a simulated board.
#pragma once

#include <memory>
#include <string>

#include "ombrel/ombrel.h"
#include "port/port_backend.h"

namespace ombrel::library {

// The name that asks for a simulated board.
inline constexpr const char* kSimulatedPort = "sim";

// The port open, as ombrel opens it for --port=PORT ("" its default), or
// for "sim" the board ombrel-sim powers up with the same options. Throws
// RunFailure with the programs' messages and statuses.
std::unique_ptr<port::PortBackend> OpenBoardPort(const std::string& port,
                                                 const SimulatedBoardOptions& sim);

}  // namespace ombrel::library
