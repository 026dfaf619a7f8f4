// The one interface every way of reaching the parallel port implements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace ombrel::port {

// One step of a run of bit cycles, as the link layer hands it to a backend
// that sends whole runs at once (a USB adapter). The steps are the accesses
// a parallel port would make, in order.
enum class WireStep : uint8_t {
  kWrite,     // set the data register to `value`
  kWaitLow,   // the acknowledge line must read 0
  kWaitHigh,  // the acknowledge line must read 1
  kSample,    // read the status register; its byte is handed back
};

struct WireOp {
  WireStep step;
  uint8_t value;  // the data register's new value for kWrite, else 0
};

// Thrown by RunBatch when a wait of the run did not see its level: the
// backend stopped sending there. `failedOp` indexes the run's steps and
// `level` is the level the wait wanted. The link layer then sets the data
// register back to its nibble and names the frame in its message.
struct BatchStopped : std::runtime_error {
  BatchStopped(size_t op, int wantedLevel, const std::string& what)
      : std::runtime_error(what), failedOp(op), level(wantedLevel) {}
  size_t failedOp;
  int level;
};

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

  // Whether this backend takes whole runs of steps through RunBatch; asked
  // once, when the port opens. A parallel port does not: each access runs at
  // once and the calls above are all it needs.
  virtual bool Batches() const { return false; }
  // The most steps one RunBatch call should carry (one USB transfer's worth).
  virtual size_t BatchCapacity() const { return 0; }
  // Runs `ops` in order and appends the status byte of every kSample to
  // `samples`. Every wait is checked before this returns; the first wait
  // that did not see its level throws BatchStopped, and nothing after it is
  // sent; the samples before that wait should then be in `samples`, so that
  // the frames answered before it still count. Only called when Batches()
  // is true.
  virtual void RunBatch(std::span<const WireOp> /*ops*/, std::vector<uint8_t>& /*samples*/) {}
};

}  // namespace ombrel::port
