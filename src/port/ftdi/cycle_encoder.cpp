// Runs of bit cycles as an FTDI chip's byte stream, and its answers read back.
#include "port/ftdi/cycle_encoder.h"

#include "port/ftdi/ftdi_wiring.h"

namespace ombrel::port::ftdi {
namespace {

int LevelOf(WireStep step) {
  return step == WireStep::kWaitHigh ? 1 : 0;
}

}  // namespace

size_t CycleEncoder::AnswersOf(WireStep step, int polls) const {
  switch (step) {
    case WireStep::kWrite:
      // In bit-bang every byte sent comes back as the pins it found.
      return mode_ == LineMode::kMpsse ? 0 : 1;
    case WireStep::kSample:
      return 1;
    case WireStep::kWaitLow:
    case WireStep::kWaitHigh:
      break;
  }
  return WaitsInChip() ? 0 : static_cast<size_t>(polls);
}

size_t CycleEncoder::BytesOf(WireStep step, int polls) const {
  if (step == WireStep::kWrite && mode_ == LineMode::kMpsse) return 3;
  if (step != WireStep::kSample && WaitsInChip()) return 1;
  return step == WireStep::kWrite ? 1 : AnswersOf(step, polls);
}

// D4-D7 are low pins, set by every write; the MPSSE's D0-D3 are high pins,
// set first, and only when the preserved nibble changes.
void CycleEncoder::AppendWrite(uint8_t data, uint8_t lines, std::vector<uint8_t>& bytes) const {
  if (mode_ != LineMode::kMpsse) {
    bytes.push_back(LowPinsForData(data));
    return;
  }
  if (HighPinsForData(data) != HighPinsForData(lines)) {
    bytes.insert(bytes.end(), {kSetHighPins, HighPinsForData(data), kHighOutputs});
  }
  bytes.insert(bytes.end(), {kSetLowPins, LowPinsForData(data), kLowOutputs});
}

// A bit-bang read is one more byte of the same levels: the chip samples the
// pins before it sets them, so the answer shows the lines as they stood.
void CycleEncoder::AppendReads(uint8_t lines, int count, std::vector<uint8_t>& bytes) const {
  bytes.insert(bytes.end(), static_cast<size_t>(count),
               mode_ == LineMode::kMpsse ? kReadLowPins : LowPinsForData(lines));
}

void CycleEncoder::Encode(std::span<const WireOp> ops, int polls, uint8_t& lines,
                          std::vector<uint8_t>& bytes) const {
  for (const WireOp& op : ops) {
    if (op.step == WireStep::kWrite) {
      AppendWrite(op.value, lines, bytes);
      lines = op.value;
      continue;
    }
    if (op.step != WireStep::kSample && WaitsInChip()) {
      bytes.push_back(op.step == WireStep::kWaitHigh ? kWaitOnIoHigh : kWaitOnIoLow);
      continue;
    }
    AppendReads(lines, static_cast<int>(AnswersOf(op.step, polls)), bytes);
  }
  if (mode_ == LineMode::kMpsse) bytes.push_back(kSendImmediate);
}

RunAnswers CycleEncoder::Decode(std::span<const WireOp> ops, int polls,
                                std::span<const uint8_t> answers,
                                std::vector<uint8_t>& samples) const {
  RunAnswers result;
  size_t next = 0;
  bool firstRise = true;
  // The first wait after the last step that was answered.
  size_t waitSinceAnswer = RunAnswers::kAllAnswered;
  for (size_t index = 0; index < ops.size(); ++index) {
    const WireStep step = ops[index].step;
    const size_t count = AnswersOf(step, polls);
    if (next + count > answers.size()) {
      // Answers that never came are no answer from the module: in MPSSE
      // the chip still waits at a wait before this step.
      result.failedOp = index;
      result.missingAt = index;
      result.waitBeforeMissing = waitSinceAnswer;
      if (WaitsInChip() && waitSinceAnswer != RunAnswers::kAllAnswered) {
        result.failedOp = waitSinceAnswer;
      }
      result.wantedLevel = LevelOf(ops[result.failedOp].step);
      return result;
    }
    const std::span<const uint8_t> mine = answers.subspan(next, count);
    next += count;
    if (count > 0) waitSinceAnswer = RunAnswers::kAllAnswered;
    if (step == WireStep::kWrite) continue;
    if (step != WireStep::kSample && WaitsInChip()) {
      if (waitSinceAnswer == RunAnswers::kAllAnswered) waitSinceAnswer = index;
      continue;
    }
    const int reads = static_cast<int>(count);
    if (step == WireStep::kSample) {
      samples.push_back(StatusFromLowPins(mine[0]));
      continue;
    }
    const int level = LevelOf(step);
    int seenAt = -1;
    for (int read = 0; read < reads; ++read) {
      const bool high =
          (StatusFromLowPins(mine[static_cast<size_t>(read)]) & kAcknowledgeMask) != 0;
      if (static_cast<int>(high) == level) {
        seenAt = read;
        break;
      }
    }
    if (level == 1 && firstRise) {
      result.firstRiseReadsBefore = seenAt;
      firstRise = false;
    }
    if (seenAt < 0) {
      result.failedOp = index;
      result.wantedLevel = level;
      return result;
    }
  }
  if (next < answers.size() || !WaitsInChip()) return result;
  result.missingAt = ops.size();
  result.waitBeforeMissing = waitSinceAnswer;
  return result;
}

size_t CycleEncoder::BlockedWait(std::span<const WireOp> ops, size_t from, size_t before,
                                 int ackLevel) {
  for (size_t index = from; index < before && index < ops.size(); ++index) {
    const WireStep step = ops[index].step;
    if (step == WireStep::kWaitHigh && ackLevel == 0) return index;
    if (step == WireStep::kWaitLow && ackLevel == 1) return index;
  }
  return from;
}

void CycleEncoder::EncodeWrite(uint8_t data, uint8_t& lines, std::vector<uint8_t>& bytes) const {
  AppendWrite(data, lines, bytes);
  lines = data;
  // MPSSE answers nothing to a write; a read of the pins after it tells
  // that the chip has carried it out.
  if (mode_ == LineMode::kMpsse) bytes.insert(bytes.end(), {kReadLowPins, kSendImmediate});
}

void CycleEncoder::EncodeStatusRead(uint8_t lines, std::vector<uint8_t>& bytes) const {
  AppendReads(lines, 1, bytes);
  if (mode_ == LineMode::kMpsse) bytes.push_back(kSendImmediate);
}

}  // namespace ombrel::port::ftdi
