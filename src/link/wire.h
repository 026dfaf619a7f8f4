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
// operation calls before it returns (a FrameQueue keeps one wire across the
// frames of a run, and flushes where its caller needs the words). A noted
// signal ends the run at the end of an operation (the scan chain test: of a
// cycle) on a parallel port, and between batches otherwise.
class Wire {
 public:
  // RunFailure when no port is open or its data register is not at `base`.
  explicit Wire(uint32_t base);
  ~Wire();
  Wire(const Wire&) = delete;
  Wire& operator=(const Wire&) = delete;

  bool Batches() const { return batches_; }

  // Names the operation whose accesses follow, for traces and messages:
  // one outside any run of memory frames, a random-access frame at
  // `address`, or a next-word frame of the run.
  void MarkOperation(const char* name);
  void MarkOperationAt(const char* name, int32_t address);
  void MarkNextOperation(const char* name);
  uint8_t ReadData();
  void WriteData(uint8_t value);
  // Sends anything queued first: the byte is the line's level now.
  uint8_t ReadStatus();
  // Until the acknowledge line reads `level`: a look and one bit test when
  // the module has answered already. A wait that lasts past the timeout
  // sets the data register back to the nibble of the last value written and
  // throws RunFailure.
  void WaitAcknowledge(int level);
  // One bit cycle: `value` (clock bit 0), acknowledge 0, value + the clock
  // bit, acknowledge 1. A wait that times out restores the value's nibble.
  void Clock(int value);
  // A status sample, right after a bit cycle. On a parallel port its byte
  // is in `status` at once; a batching wire puts it there when the queue is
  // sent, by Flush at the latest, so `status` must outlive that.
  void Sample(uint8_t& status);
  // Writes the nibble alone, the end of an operation; a parallel port then
  // ends the run if a signal has been noted.
  void Finish(uint8_t nibble);
  // Ends the run if a signal has been noted; a batching wire checks when it
  // sends its queue instead, so that nothing is left half sent.
  void CheckInterrupt(uint8_t nibble);
  // Sends what is queued and fills its samples; nothing on a parallel port.
  // Throws RunFailure when a wait of the batch was not answered.
  void Flush() {
    if (batches_) Send();
  }
  // The samples of a batching wire whose bytes have arrived, counted since
  // it was made: all those of a batch that ran whole, and those before the
  // wait that stopped a batch.
  uint64_t SamplesAnswered() const { return samplesAnswered_; }

  // Runs `body` with the steps of this wire: the wire itself when it
  // batches, else its parallel-port side, whose calls test nothing but the
  // acknowledge bit. A frame written as a template over the two then costs
  // a parallel port no test of the kind of wire per access.
  template <class Body>
  void Drive(Body&& body);

 private:
  friend class PortSteps;

  explicit Wire(OpenPort& open);

  // Polls against the deadline; out of line, so that the first look carries
  // none of its saved registers or stack frame.
  [[gnu::noinline, gnu::cold]] void WaitWithDeadline(int level, uint8_t nibble);
  [[noreturn]] void GiveUp(int level, uint8_t nibble);
  // Sets the data register back to `nibble` (a batching wire: to the
  // nibble it last queued) and throws the interrupted run's failure.
  [[noreturn, gnu::noinline, gnu::cold]] void ThrowInterrupted(uint8_t nibble);

  uint8_t ShadowData();
  void MarkQueued(const char* name);
  // The address of frame `number`, as far as the run under way tells it.
  int64_t AddressOf(uint64_t number) const;
  void QueueWrite(uint8_t value);
  void QueueClock(uint8_t value);
  void QueueSample(uint8_t& status);
  void Queue(port::WireOp op);
  void Send();
  void FillSamples(size_t count);
  void FillSamplesBefore(const port::BatchStopped& stop);
  void SetNibbleBack();
  [[noreturn]] void Stopped(const port::BatchStopped& stop);

  OpenPort& open_;
  port::PortBackend& port_;
  const uint32_t ackMask_;  // from the acknowledge bit's number
  const bool batches_;
  const bool marks_;
  uint8_t written_ = 0;  // the last value WriteData wrote
  uint64_t samplesAnswered_ = 0;
  // On a parallel port, the operation under way, for the message of a
  // module that does not answer; a batching wire keeps its marks instead.
  const char* operation_ = nullptr;
};

// The parallel-port side of a wire: each call is its access, at once. It is
// made on the stack for one operation's loop, so that its backend and mask
// stay in registers.
class PortSteps {
 public:
  explicit PortSteps(Wire& wire)
      : wire_(wire), port_(wire.port_), ackMask_(wire.ackMask_), marks_(wire.marks_) {}

  void MarkOperation(const char* name) {
    wire_.open_.runFrame = 0;
    MarkNextOperation(name);
  }
  void MarkOperationAt(const char* name, int32_t address) {
    wire_.open_.runFrame = wire_.open_.operations + 1;
    wire_.open_.runAddress = address;
    MarkNextOperation(name);
  }
  // A next-word frame costs nothing beyond the count: its address is
  // worked out from the run's only when a message needs it.
  void MarkNextOperation(const char* name) {
    wire_.operation_ = name;
    ++wire_.open_.operations;
    if (marks_) port_.MarkOperation(name);
  }
  uint8_t ReadData() { return port_.ReadData(); }
  void WriteData(uint8_t value) {
    written_ = value;
    port_.WriteData(value);
  }
  void WaitAcknowledge(int level) { WaitRestoring(level, written_); }
  // A timeout sets the data register back to the nibble of `value`.
  void WaitAcknowledge(int level, uint8_t value) { WaitRestoring(level, value); }
  // The slow wait finds the nibble in the value, so the fast path keeps
  // nothing aside for it.
  void Clock(int value) {
    const uint8_t low = static_cast<uint8_t>(value);
    port_.WriteData(low);
    WaitRestoring(0, low);
    port_.WriteData(static_cast<uint8_t>(low + kClockBit));
    WaitRestoring(1, low);
  }
  void Sample(uint8_t& status) { status = port_.ReadStatus(); }
  void Finish(uint8_t nibble) {
    port_.WriteData(nibble);
    ++wire_.open_.framesDone;
    CheckInterrupt(nibble);
  }
  void CheckInterrupt(uint8_t nibble) {
    if (PendingInterrupt() != 0) [[unlikely]]
      wire_.ThrowInterrupted(nibble);
  }

 private:
  // A timeout sets the data register back to the nibble of `value`.
  void WaitRestoring(int level, uint8_t value) {
    if (((port_.ReadStatus() & ackMask_) != 0) == (level != 0)) [[likely]]
      return;
    wire_.WaitWithDeadline(level, value & kNibbleMask);
  }

  Wire& wire_;
  port::PortBackend& port_;
  const uint32_t ackMask_;
  const bool marks_;
  uint8_t written_ = 0;  // the last value WriteData wrote
};

inline void Wire::MarkOperation(const char* name) {
  open_.runFrame = 0;
  MarkNextOperation(name);
}

inline void Wire::MarkOperationAt(const char* name, int32_t address) {
  open_.runFrame = open_.operations + 1;
  open_.runAddress = address;
  MarkNextOperation(name);
}

inline void Wire::MarkNextOperation(const char* name) {
  if (batches_) {
    MarkQueued(name);
  } else {
    PortSteps(*this).MarkNextOperation(name);
  }
}

inline uint8_t Wire::ReadData() {
  return batches_ ? ShadowData() : port_.ReadData();
}

inline void Wire::WriteData(uint8_t value) {
  written_ = value;
  if (batches_) {
    QueueWrite(value);
  } else {
    port_.WriteData(value);
  }
}

inline uint8_t Wire::ReadStatus() {
  Flush();
  return port_.ReadStatus();
}

inline void Wire::WaitAcknowledge(int level) {
  if (batches_) {
    Queue({level != 0 ? port::WireStep::kWaitHigh : port::WireStep::kWaitLow, 0});
  } else {
    PortSteps(*this).WaitAcknowledge(level, written_);
  }
}

inline void Wire::Clock(int value) {
  if (batches_) {
    QueueClock(static_cast<uint8_t>(value));
  } else {
    PortSteps(*this).Clock(value);
  }
}

inline void Wire::Sample(uint8_t& status) {
  if (batches_) {
    QueueSample(status);
  } else {
    status = port_.ReadStatus();
  }
}

inline void Wire::Finish(uint8_t nibble) {
  WriteData(nibble);
  if (batches_) {
    open_.framesQueuedWhole = open_.operations;
  } else {
    ++open_.framesDone;
  }
  CheckInterrupt(nibble);
}

inline void Wire::CheckInterrupt(uint8_t nibble) {
  if (!batches_) PortSteps(*this).CheckInterrupt(nibble);
}

template <class Body>
void Wire::Drive(Body&& body) {
  if (batches_) {
    body(*this);
  } else {
    PortSteps steps(*this);
    body(steps);
  }
}

}  // namespace ombrel::link
