// Byte access to the open port's data and status registers by I/O address.
#pragma once

#include <cstdint>

namespace ombrel::link {

// Reads the byte at I/O address `port`: the data or the status register of
// the open port; any other address is refused (RunFailure).
uint8_t DlPortReadPortUchar(uint32_t port);

// Writes `value` to the data register at I/O address `port`; the status
// register is read-only and any other address is refused (RunFailure).
void DlPortWritePortUchar(uint32_t port, uint8_t value);

}  // namespace ombrel::link
