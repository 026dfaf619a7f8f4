// The backend for a real parallel port on this platform.
#pragma once

#include <cstdint>
#include <memory>

#include "link/port_io.h"

namespace ombrel::link {

// The port whose data register is at `base`, opened on first access.
std::unique_ptr<PortBackend> MakeRealPort(uint32_t base);

}  // namespace ombrel::link
