// Byte access to the parallel port's data and status registers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace ombrel::link {

// One way of reaching the port: the simulated module, ppdev, direct I/O.
// Open() runs once, on the first access; it throws RunFailure when the port
// cannot be had.
class PortBackend {
 public:
  virtual ~PortBackend() = default;
  virtual void Open() = 0;
  virtual uint8_t ReadData() = 0;
  virtual void WriteData(uint8_t value) = 0;
  virtual uint8_t ReadStatus() = 0;
  // I/O address of the data register; the status register is one above.
  virtual uint32_t Base() const = 0;
  // The operation whose accesses follow, for traces; most backends ignore it.
  virtual void MarkOperation(const char* /*name*/) {}
};

// Installs the backend that all port accesses go to; nullptr removes it.
// The backend is not opened until the first access.
void InstallPortBackend(std::unique_ptr<PortBackend> backend);

// Names the operation whose port accesses follow (identification, a frame
// kind, the scan chain test) for a backend that records traces.
void MarkOperation(const char* name);

// Reads the byte at I/O address `port`: the data or the status register.
uint8_t DlPortReadPortUchar(uint32_t port);

// Writes `value` to the data register at I/O address `port`.
void DlPortWritePortUchar(uint32_t port, uint8_t value);

}  // namespace ombrel::link
