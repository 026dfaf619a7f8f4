// The backend for a real parallel port on this platform.
#pragma once

#include <cstdint>
#include <memory>

#include "port/port_backend.h"

namespace ombrel::port {

// Finds the best way to reach the port whose data register is at `base`
// and returns it open; throws RunFailure with one message that says what
// was found and what to do when there is none.
std::unique_ptr<PortBackend> OpenRealPort(uint32_t base);

}  // namespace ombrel::port
