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
  return static_cast<size_t>(polls);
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
  for (size_t index = 0; index < ops.size(); ++index) {
    const WireStep step = ops[index].step;
    const size_t count = AnswersOf(step, polls);
    if (next + count > answers.size()) {
      // Answers that never came are no answer from the module.
      result.failedOp = index;
      result.wantedLevel = LevelOf(step);
      return result;
    }
    const std::span<const uint8_t> mine = answers.subspan(next, count);
    next += count;
    if (step == WireStep::kWrite) continue;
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
  return result;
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
