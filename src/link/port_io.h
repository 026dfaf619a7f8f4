// Byte access to the parallel port's data and status registers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "port/port_backend.h"

namespace ombrel::link {

// Makes the backend when the port is first needed, so that commands which
// never touch the port never acquire it. Throws RunFailure when the port
// cannot be had.
using PortOpener = std::function<std::unique_ptr<port::PortBackend>()>;

// Installs the opener that the first access calls; releases any port that
// is open. An empty opener leaves no port at all.
void InstallPortOpener(PortOpener opener);

// Installs a backend that is already open (for tests); nullptr releases the
// port and removes it.
void InstallPortBackend(std::unique_ptr<port::PortBackend> backend);

// Which port the accesses go to and how, or "" before it is opened.
std::string DescribePort();

// Names the operation whose port accesses follow (identification, a frame
// kind, the scan chain test) for a backend that records traces.
void MarkOperation(const char* name);

// Reads the byte at I/O address `port`: the data or the status register.
uint8_t DlPortReadPortUchar(uint32_t port);

// Writes `value` to the data register at I/O address `port`.
void DlPortWritePortUchar(uint32_t port, uint8_t value);

}  // namespace ombrel::link
