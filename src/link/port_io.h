// Byte access to the parallel port's data and status registers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "link/port_bits.h"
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

namespace detail {

// The open backend and the addresses of its two registers. Before the port
// is opened both addresses are out of the 32-bit range, so that every access
// takes the slow path, which opens the port (or refuses a stray address).
extern port::PortBackend* openPort;
extern uint64_t openDataAddress;
extern uint64_t openStatusAddress;
// Whether operation names are wanted: by a backend that records a trace, or
// kept for the port that is not open yet.
extern bool markOperations;

port::PortBackend& OpenPortAt(uint32_t base);
uint8_t ReadPortSlowly(uint32_t port);
void WritePortSlowly(uint32_t port, uint8_t value);
void MarkOperationNow(const char* name);

}  // namespace detail

// Names the operation whose port accesses follow (identification, a frame
// kind, the scan chain test) for a backend that records traces; one test
// of a flag otherwise.
inline void MarkOperation(const char* name) {
  if (detail::markOperations) detail::MarkOperationNow(name);
}

// The open backend whose data register is at `base`, for a run of accesses
// that checks the address once: the port is opened on first use, and any
// other address is refused (RunFailure). One compare once the port is open.
inline port::PortBackend& PortAt(uint32_t base) {
  if (base == detail::openDataAddress) [[likely]]
    return *detail::openPort;
  return detail::OpenPortAt(base);
}

// Reads the byte at I/O address `port`: the data or the status register.
// Once the port is open, one compare per register picks the access.
inline uint8_t DlPortReadPortUchar(uint32_t port) {
  if (port == detail::openStatusAddress) [[likely]]
    return detail::openPort->ReadStatus();
  if (port == detail::openDataAddress) return detail::openPort->ReadData();
  return detail::ReadPortSlowly(port);
}

// Writes `value` to the data register at I/O address `port`.
inline void DlPortWritePortUchar(uint32_t port, uint8_t value) {
  if (port == detail::openDataAddress) [[likely]] {
    detail::openPort->WriteData(value);
  } else {
    detail::WritePortSlowly(port, value);
  }
}

}  // namespace ombrel::link
