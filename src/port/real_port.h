// The backend for a real parallel port on this platform.
#pragma once

#include <cstdint>
#include <memory>

#include "port/port_backend.h"
#include "port/port_request.h"

namespace ombrel::port {

// The I/O base of the data register that stands for `request`: a default
// or named base as given; for a device, the base the system lists for it,
// else `fallback`, as for any kind of request that names no base; for an
// LPT name (Windows), the base Windows lists for it, or RunFailure.
uint32_t BaseOfRequest(const PortRequest& request, uint32_t fallback);

// Finds the best way to reach the port the user asked for (whose data
// register is at `request.base`, as BaseOfRequest gives it) and returns it
// open; throws RunFailure with one message that says what was found and
// what to do when there is none. A named device is reached through ppdev
// alone.
std::unique_ptr<PortBackend> OpenRealPort(const PortRequest& request);

}  // namespace ombrel::port
