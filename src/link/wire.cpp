// The one way from the link layer to the port: register accesses, acknowledge waits, bit cycles.
#include "link/wire.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/notice.h"
#include "common/run_failure.h"

namespace ombrel::link {
namespace {

[[noreturn, gnu::cold, gnu::noinline]] void RefuseBase(const OpenPort* open, uint32_t base) {
  if (open == nullptr) throw RunFailure("no port backend is installed");
  char text[96];
  std::snprintf(text, sizeof text, "port %x is not the data (%x) or status (%x) register", base,
                open->base, open->base + kStatusOffset);
  throw RunFailure(text);
}

OpenPort& OpenPortAt(uint32_t base) {
  OpenPort* open = CurrentPort();
  if (open == nullptr || base != open->base) [[unlikely]]
    RefuseBase(open, base);
  return *open;
}

const char* const kWhatToTry =
    "check that the board is powered, the cable is connected and the design with the module is "
    "loaded into the Xilinx device";

// The operation a failed step belongs to: the last one named at or before it.
const PortBatch::Mark* MarkOfStep(const PortBatch& batch, size_t step) {
  const PortBatch::Mark* found = nullptr;
  for (const PortBatch::Mark& mark : batch.marks) {
    if (mark.firstStep > step) break;
    found = &mark;
  }
  return found;
}

// What the tool was doing in the operation that `name` marks, in the
// user's words; the names stay the port log's.
std::string OperationInWords(std::string_view name) {
  static constexpr struct {
    std::string_view name;
    const char* words;
  } kWords[] = {
      {"IdentifyModule", "identifying the module"},
      {"TestScanChain", "testing the scan chain"},
      {"ReadNextWord", "reading the next word"},
      {"WriteNextWord", "writing the next word"},
      {"ClearNextWord", "clearing the next word"},
      {"ReadWordAt", "reading a word at its address"},
      {"WriteWordAt", "writing a word at its address"},
  };
  for (const auto& entry : kWords) {
    if (entry.name == name) return entry.words;
  }
  return "sending a frame";
}

// " while reading the next word (frame 36 of the run, address 85)", without
// the address where it is not known, or "" before any frame.
std::string Doing(const char* name, uint64_t number, int64_t address) {
  if (name == nullptr) return "";
  std::string where = " (frame " + std::to_string(number) + " of the run";
  if (address >= 0) {
    char hex[32];
    std::snprintf(hex, sizeof hex, ", address %llx", static_cast<unsigned long long>(address));
    where += hex;
  }
  return " while " + OperationInWords(name) + where + ")";
}

}  // namespace

Wire::Wire(uint32_t base) : Wire(OpenPortAt(base)) {}

Wire::Wire(OpenPort& open)
    : open_(open),
      port_(*open.backend),
      ackMask_(1u << ackBit),
      batches_(open.batches),
      marks_(open.marksOperations) {
  if (batches_) {
    PortBatch& batch = open_.batch;
    batch.steps.clear();
    batch.sampleTargets.clear();
    batch.marks.clear();
  }
}

// Steps left unsent (the operation ended by an exception) are dropped; the
// data register's value is then no longer known.
Wire::~Wire() {
  if (batches_ && !open_.batch.steps.empty()) {
    open_.batch.steps.clear();
    open_.batch.sampleTargets.clear();
    open_.shadowData = -1;
  }
}

// The deadline is checked every few hundred polls so that polling stays tight.
void Wire::WaitWithDeadline(int level, uint8_t nibble) {
  const auto deadline = std::chrono::steady_clock::now() + kAcknowledgeTimeout;
  const auto answered = [&] { return ((port_.ReadStatus() & ackMask_) != 0) == (level != 0); };
  for (;;) {
    for (int poll = 0; poll < kPollsPerClockCheck; ++poll) {
      if (answered()) return;
    }
    CheckInterrupt(nibble);
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  // A process that was descheduled past the deadline gets one more look.
  if (answered()) return;
  GiveUp(level, nibble);
}

void Wire::GiveUp(int level, uint8_t nibble) {
  port_.WriteData(nibble);
  const int stayedAt = level ^ 1;
  throw RunFailure("the module does not answer on " + port_.Describe() +
                   Doing(operation_, open_.operations, AddressOf(open_.operations)) +
                   ": the acknowledge line (status bit 6, pin 10) stayed at " +
                   std::to_string(stayedAt) + " for more than " +
                   std::to_string(kAcknowledgeTimeout.count()) + " ms; " + kWhatToTry);
}

void Wire::ThrowInterrupted(uint8_t nibble) {
  const int signalNumber = PendingInterrupt();
  if (batches_) {
    SetNibbleBack();
  } else {
    port_.WriteData(nibble);
  }
  throw RunFailure(InterruptedBy(signalNumber) +
                       "; the data register's low nibble is set back, its other bits are 0",
                   128 + signalNumber);
}

// Read from the port once, when nothing has been written since it opened.
uint8_t Wire::ShadowData() {
  if (open_.shadowData < 0) {
    Send();
    open_.shadowData = port_.ReadData();
  }
  return static_cast<uint8_t>(open_.shadowData);
}

// A backend that records traces gets each name where its accesses begin,
// so the queue before it is sent first.
void Wire::MarkQueued(const char* name) {
  PortBatch& batch = open_.batch;
  if (marks_) {
    Send();
    port_.MarkOperation(name);
  }
  const uint64_t number = ++open_.operations;
  const PortBatch::Mark mark{batch.steps.size(), name, number, AddressOf(number)};
  if (!batch.marks.empty() && batch.marks.back().firstStep == batch.steps.size()) {
    batch.marks.back() = mark;
  } else {
    batch.marks.push_back(mark);
  }
}

int64_t Wire::AddressOf(uint64_t number) const {
  if (open_.runFrame == 0 || number < open_.runFrame) return -1;
  return open_.runAddress + static_cast<int64_t>(number - open_.runFrame);
}

void Wire::QueueWrite(uint8_t value) {
  open_.shadowData = value;
  Queue({port::WireStep::kWrite, value});
}

void Wire::QueueClock(uint8_t value) {
  QueueWrite(value);
  Queue({port::WireStep::kWaitLow, 0});
  QueueWrite(static_cast<uint8_t>(value + kClockBit));
  Queue({port::WireStep::kWaitHigh, 0});
}

void Wire::QueueSample(uint8_t& status) {
  open_.batch.sampleTargets.push_back(&status);
  Queue({port::WireStep::kSample, 0});
}

void Wire::Queue(port::WireOp op) {
  open_.batch.steps.push_back(op);
  if (open_.batch.steps.size() >= open_.batchCapacity) Send();
}

// One batch, then the signal check. The operation in progress stays marked
// at the start of the next batch.
void Wire::Send() {
  PortBatch& batch = open_.batch;
  if (!batch.steps.empty()) {
    batch.samples.clear();
    try {
      port_.RunBatch(batch.steps, batch.samples);
    } catch (const port::BatchStopped& stop) {
      FillSamplesBefore(stop);
      Stopped(stop);
    }
    if (batch.samples.size() != batch.sampleTargets.size()) {
      const std::string message = port_.Describe() + " answered " +
                                  std::to_string(batch.samples.size()) +
                                  " status samples for a batch that asked for " +
                                  std::to_string(batch.sampleTargets.size());
      SetNibbleBack();
      throw RunFailure(message);
    }
    FillSamples(batch.samples.size());
    open_.framesDone = open_.framesQueuedWhole;
    batch.steps.clear();
    batch.sampleTargets.clear();
    if (!batch.marks.empty()) {
      const PortBatch::Mark current = batch.marks.back();
      batch.marks.assign(1, {0, current.name, current.number, current.address});
    }
  }
  if (PendingInterrupt() != 0) [[unlikely]]
    ThrowInterrupted(0);  // the nibble is the shadow's
}

void Wire::FillSamples(size_t count) {
  PortBatch& batch = open_.batch;
  for (size_t i = 0; i < count; ++i) *batch.sampleTargets[i] = batch.samples[i];
  samplesAnswered_ += count;
}

// The frames before a wait that was not answered are whole: their samples
// are handed on, as far as the backend gave them back.
void Wire::FillSamplesBefore(const port::BatchStopped& stop) {
  const PortBatch& batch = open_.batch;
  const size_t end = std::min(stop.failedOp, batch.steps.size());
  size_t before = 0;
  for (size_t i = 0; i < end; ++i) {
    if (batch.steps[i].step == port::WireStep::kSample) ++before;
  }
  FillSamples(std::min({before, batch.samples.size(), batch.sampleTargets.size()}));
}

// Drops what is queued and writes the nibble of the last value queued at
// once: what a batching wire leaves when a run ends early.
void Wire::SetNibbleBack() {
  PortBatch& batch = open_.batch;
  batch.steps.clear();
  batch.sampleTargets.clear();
  if (open_.shadowData < 0) open_.shadowData = port_.ReadData();
  const uint8_t nibble = static_cast<uint8_t>(open_.shadowData) & kNibbleMask;
  open_.shadowData = nibble;
  port_.WriteData(nibble);
}

// Nothing after the failed wait was sent: the data register is set back to
// the nibble at once, and the message names the operation it belonged to.
void Wire::Stopped(const port::BatchStopped& stop) {
  const PortBatch::Mark* mark = MarkOfStep(open_.batch, stop.failedOp);
  const std::string operation =
      mark != nullptr ? Doing(mark->name, mark->number, mark->address) : std::string();
  // The frames before the one that failed were sent and answered.
  if (mark != nullptr && mark->number > 0) open_.framesDone = mark->number - 1;
  SetNibbleBack();
  throw RunFailure("the module does not answer on " + port_.Describe() + operation +
                   ": the acknowledge line (status bit 6, pin 10) did not reach " +
                   std::to_string(stop.level) + "; " + kWhatToTry);
}

}  // namespace ombrel::link
