// The one interface every way of reaching the parallel port implements.
#pragma once

#include <cstdint>
#include <string>

namespace ombrel::port {

// A port that is open and ready: constructing a backend acquires the port,
// destroying it releases the port. Accesses are synchronous and uncached.
class PortBackend {
 public:
  virtual ~PortBackend() = default;
  virtual uint8_t ReadData() = 0;
  virtual void WriteData(uint8_t value) = 0;
  virtual uint8_t ReadStatus() = 0;
  // I/O address of the data register; the status register is one above.
  virtual uint32_t Base() const = 0;
  // Which port and how it is reached, for messages: "/dev/parport0 (ppdev)".
  virtual std::string Describe() const = 0;
  // The operation whose accesses follow, for traces; most backends ignore it.
  virtual void MarkOperation(const char* /*name*/) {}
  // Whether MarkOperation records anything; asked once, when the port opens,
  // so that naming operations costs nothing otherwise.
  virtual bool MarksOperations() const { return false; }
};

}  // namespace ombrel::port
