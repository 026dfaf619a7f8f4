// A fake batching backend: the scripted port's module, handed whole runs of steps.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "port/port_backend.h"
#include "scripted_port.h"

namespace ombrel::port {

// For comparing and printing the steps in tests.
inline bool operator==(const WireOp& a, const WireOp& b) {
  return a.step == b.step && a.value == b.value;
}

inline std::ostream& operator<<(std::ostream& out, const WireOp& op) {
  static const char* const kNames[] = {"write", "wait low", "wait high", "sample"};
  out << kNames[static_cast<int>(op.step)];
  if (op.step == WireStep::kWrite) out << ' ' << std::hex << int{op.value} << std::dec;
  return out;
}

}  // namespace ombrel::port

namespace ombrel::test {

// Runs every step it is handed on the scripted module, so its accesses are
// recorded as the immediate port records them, and keeps each batch's steps.
// The wait numbered `failingWait` (counted from 0 over the whole run) reads
// the status once and stops the batch there, as an adapter whose wait timed
// out does.
class BatchingPort : public ScriptedPort {
 public:
  size_t capacity = 64;
  std::vector<std::vector<port::WireOp>> batches;
  int failingWait = -1;
  int waits = 0;
  std::function<void()> afterBatch;  // called when a batch has run whole
  bool losesSamples = false;         // hands back no status bytes

  std::string Describe() const override { return "0x378 (scripted, batching)"; }
  bool Batches() const override { return true; }
  size_t BatchCapacity() const override { return capacity; }

  void RunBatch(std::span<const port::WireOp> ops, std::vector<uint8_t>& samples) override {
    batches.emplace_back(ops.begin(), ops.end());
    for (size_t i = 0; i < ops.size(); ++i) {
      switch (ops[i].step) {
        case port::WireStep::kWrite:
          WriteData(ops[i].value);
          break;
        case port::WireStep::kWaitLow:
        case port::WireStep::kWaitHigh:
          Wait(i, ops[i].step == port::WireStep::kWaitHigh ? 1 : 0);
          break;
        case port::WireStep::kSample:
          samples.push_back(ReadStatus());
          break;
      }
    }
    if (losesSamples) samples.clear();
    if (afterBatch) afterBatch();
  }

  // Every step of every batch, in the order sent.
  std::vector<port::WireOp> Steps() const {
    std::vector<port::WireOp> all;
    for (const auto& batch : batches) all.insert(all.end(), batch.begin(), batch.end());
    return all;
  }

 private:
  void Wait(size_t op, int level) {
    const int ack = (ReadStatus() >> kAckLine) & 1;
    if (waits++ == failingWait || ack != level) {
      throw port::BatchStopped(op, level, "the acknowledge line did not follow");
    }
  }
};

}  // namespace ombrel::test
