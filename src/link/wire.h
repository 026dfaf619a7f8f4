// The one way from the link layer to the port: register accesses, acknowledge waits, bit cycles.
#pragma once

#include <chrono>
#include <cstdint>

#include "common/interrupt_signal.h"
#include "link/open_port.h"
#include "link/port_bits.h"

namespace ombrel::link {

// How long a wait for the acknowledge line may take before the module is
// taken to be silent.
inline constexpr std::chrono::milliseconds kAcknowledgeTimeout{1000};

// Polls between two looks at the clock while a wait goes on.
inline constexpr int kPollsPerClockCheck = 256;

// The open port as one operation (identification, a frame, a run of frames,
// the scan chain test) drives it. Made for a base, which is checked once.
//
// On a parallel port every call runs its access at once. A batching backend
// (Batches()) is handed the steps instead: they are queued, ReadData answers
// from the last value queued, a sample's byte arrives when the queue is
// sent, and the queue is sent when it is full and by Flush, which every
// operation calls before it returns. Signals are checked once per operation
// on a parallel port and once per batch otherwise.
class Wire {
 public:
  // RunFailure when no port is open or its data register is not at `base`.
  explicit Wire(uint32_t base);
  ~Wire();
  Wire(const Wire&) = delete;
  Wire& operator=(const Wire&) = delete;

  bool Batches() const { return batches_; }

  // Names the operation whose accesses follow, for traces and messages.
  void MarkOperation(const char* name) {
    if (batches_) {
      MarkQueued(name);
    } else if (marks_) {
      port_.MarkOperation(name);
    }
  }

  uint8_t ReadData() { return batches_ ? ShadowData() : port_.ReadData(); }

  void WriteData(uint8_t value) {
    written_ = value;
    if (batches_) {
      QueueWrite(value);
    } else {
      port_.WriteData(value);
    }
  }

  // Sends anything queued first: the byte is the line's level now.
  uint8_t ReadStatus() {
    if (batches_) Flush();
    return port_.ReadStatus();
  }

  // Until the acknowledge line reads `level`: a look and one bit test when
  // the module has answered already. A wait that lasts past the timeout
  // sets the data register back to the nibble of the last value written and
  // throws RunFailure.
  void WaitAcknowledge(int level) {
    if (batches_) {
      Queue({level != 0 ? port::WireStep::kWaitHigh : port::WireStep::kWaitLow, 0});
    } else {
      Wait(level, written_);
    }
  }

  // One bit cycle: `value` (clock bit 0), acknowledge 0, value + the clock
  // bit, acknowledge 1. The slow wait finds the nibble in the value.
  void Clock(int value) {
    const uint8_t low = static_cast<uint8_t>(value);
    if (batches_) [[unlikely]] {
      QueueClock(low);
      return;
    }
    port_.WriteData(low);
    Wait(0, low);
    port_.WriteData(static_cast<uint8_t>(low + kClockBit));
    Wait(1, low);
  }

  // A status sample, right after a bit cycle. On a parallel port its byte
  // is in `status` at once; a batching wire puts it there when the queue is
  // sent, by Flush at the latest, so `status` must outlive that.
  void Sample(uint8_t& status) {
    if (batches_) [[unlikely]] {
      QueueSample(status);
      return;
    }
    status = port_.ReadStatus();
  }

  // Writes the nibble alone, the end of an operation; a parallel port then
  // ends the run if a signal has been noted.
  void Finish(uint8_t nibble) {
    WriteData(nibble);
    if (!batches_) CheckInterrupt(nibble);
  }

  // Ends the run if a signal has been noted; a batching wire checks when it
  // sends its queue instead, so that nothing is left half sent.
  void CheckInterrupt(uint8_t nibble) {
    if (!batches_ && PendingInterrupt() != 0) [[unlikely]]
      ThrowInterrupted(nibble);
  }

  // Sends what is queued and fills its samples; nothing on a parallel port.
  // Throws RunFailure when a wait of the batch was not answered.
  void Flush() {
    if (batches_) Send();
  }

 private:
  explicit Wire(OpenPort& open, uint32_t base);

  // The first look inline, the rest out of line.
  void Wait(int level, uint8_t value) {
    if (((port_.ReadStatus() & ackMask_) != 0) == (level != 0)) [[likely]]
      return;
    WaitWithDeadline(level, value & kNibbleMask);
  }
  // Polls against the deadline; out of line, so that the first look carries
  // none of its saved registers or stack frame.
  [[gnu::noinline, gnu::cold]] void WaitWithDeadline(int level, uint8_t nibble);
  [[noreturn]] void GiveUp(int level, uint8_t nibble);
  [[noreturn, gnu::noinline, gnu::cold]] void ThrowInterrupted(uint8_t nibble);

  uint8_t ShadowData();
  void MarkQueued(const char* name);
  void QueueWrite(uint8_t value);
  void QueueClock(uint8_t value);
  void QueueSample(uint8_t& status);
  void Queue(port::WireOp op);
  void Send();
  [[noreturn]] void Stopped(const port::BatchStopped& stop);

  OpenPort& open_;
  port::PortBackend& port_;
  const uint32_t ackMask_;  // from the acknowledge bit's number
  const bool batches_;
  const bool marks_;
  uint8_t written_ = 0;  // the last value WriteData wrote
};

}  // namespace ombrel::link
