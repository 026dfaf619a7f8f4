// Direct port access with in and out instructions, where the CPU has them.
#pragma once

#include <cstdint>

namespace ombrel::port {

// Whether this build can reach I/O ports directly.
bool DirectAccessBuilt();

// Asks the kernel for the data and status registers at `base` only, so a
// stray access to base + 2 faults. 0, or the errno of the request.
int RequestDirectAccess(uint32_t base);

uint8_t DirectRead(uint32_t port);
void DirectWrite(uint32_t port, uint8_t value);

}  // namespace ombrel::port
