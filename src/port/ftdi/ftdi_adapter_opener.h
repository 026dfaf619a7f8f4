// Opening the FTDI adapter a user asked for with --port=ftdi..., through the
// driver library the program was linked with.
#pragma once

#include <memory>

#include "port/port_backend.h"
#include "port/port_request.h"

namespace ombrel::port::ftdi {

// Finds the adapter a request names among those plugged in, waits for any
// other run on it, and returns it open with the lines taken over; throws
// RunFailure with a message that names the adapter and what to do.
using AdapterOpener = std::unique_ptr<PortBackend> (*)(const PortRequest& request);

// The driver library's opener, installed by its own file when the program
// links it (libftdi1 on Linux); nullptr takes it away again, for tests.
void InstallAdapterOpener(AdapterOpener opener);

// The installed opener's adapter; without one, RunFailure saying that this
// build has no driver library for FTDI adapters.
std::unique_ptr<PortBackend> OpenFtdiAdapter(const PortRequest& request);

}  // namespace ombrel::port::ftdi
