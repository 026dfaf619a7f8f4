// FtdiPort's settling: the chunks that measure how fast the module answers
// before the stream takes over, and the waits of a slow module, finished
// read by read.
#include <algorithm>
#include <chrono>

#include "port/ftdi/ftdi_port.h"
#include "port/ftdi/ftdi_wiring.h"

namespace ombrel::port::ftdi {

// Until the module's answer is measured, and for a slow module, a chunk
// ends with its first wait; before the measurement every wait in it takes
// kProbePolls reads.
size_t FtdiPort::ChunkLength(std::span<const WireOp> ops, int polls) const {
  size_t answers = 0;
  for (size_t index = 0; index < ops.size(); ++index) {
    const WireStep step = ops[index].step;
    answers += encoder_.AnswersOf(step, polls);
    if (answers > AnswersPerChunk()) return std::max<size_t>(index, 1);
    const bool wait = step == WireStep::kWaitHigh || step == WireStep::kWaitLow;
    if (settling_.WaitsEndTransfers() && wait) return index + 1;
  }
  return ops.size();
}

void FtdiPort::RunChunk(std::span<const WireOp> chunk, size_t offset, int polls,
                        std::vector<uint8_t>& samples) {
  bytes_.clear();
  encoder_.Encode(chunk, polls, lines_, bytes_);
  const std::span<const uint8_t> answers = session_.Exchange(bytes_, TakeWrites(chunk, polls));
  const RunAnswers seen = encoder_.Decode(chunk, polls, answers, samples);
  if (!settling_.Measured() && seen.firstRiseReadsBefore >= 0) {
    // No second read where the first saw it; twice the reads otherwise.
    settling_.polls = seen.firstRiseReadsBefore == 0
                          ? kLeastPolls
                          : std::clamp(2 * (seen.firstRiseReadsBefore + 1), 2, kProbePolls);
  }
  if (seen.failedOp == RunAnswers::kAllAnswered) return;
  // The wait is the chunk's last step, so nothing was sent after it: a
  // module slower than the reads still gets its time, read by read.
  const bool last = seen.failedOp + 1 == chunk.size();
  const bool probe = !settling_.Measured() && last && seen.wantedLevel == 1;
  if (probe && MeasureSlowRise()) return;
  // A fall slower than the probe's reads, before any rise was measured,
  // is a slow module too.
  if (settling_.WaitsEndTransfers() && last && FinishWait(seen.wantedLevel) >= 0) {
    settling_.slow = true;
    return;
  }
  Stop(offset + seen.failedOp, seen.wantedLevel);
}

// Reads the acknowledge one round trip at a time, for as long as the
// parallel port's wait would, until it shows `level`; the reads it took,
// or -1.
int FtdiPort::FinishWait(int level) {
  const auto deadline = std::chrono::steady_clock::now() + kSlowestAnswer;
  for (int reads = 1;; ++reads) {
    const bool high = (ReadStatus() & kAcknowledgeMask) != 0;
    if (static_cast<int>(high) == level) return reads;
    if (std::chrono::steady_clock::now() > deadline) return -1;
  }
}

// A first rise later than the probe's reads is finished read by read, and
// later waits take twice the reads it needed in all. A module that needed
// a round trip is slower than any batch of reads can be sure to cover:
// from then on every wait ends its transfer and is finished the same way.
bool FtdiPort::MeasureSlowRise() {
  const int reads = FinishWait(1);
  if (reads < 0) return false;
  const int most = static_cast<int>(AnswersPerChunk() / 2);
  settling_.polls = std::clamp(2 * (kProbePolls + reads), kLeastPolls, most);
  settling_.slow = true;
  return true;
}

}  // namespace ombrel::port::ftdi
