// The port backend for an FTDI adapter wired to the board's connector: the
// accesses and the stream of a run's bit cycles. The session with the chip
// is ChipSession's, the settling in ftdi_port_settling.cpp.
#include "port/ftdi/ftdi_port.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "port/ftdi/ftdi_wiring.h"

namespace ombrel::port::ftdi {

FtdiPort::FtdiPort(std::unique_ptr<FtdiTransport> transport, ChipKind kind, uint32_t base,
                   int channel)
    : session_(std::move(transport), kind, channel),
      encoder_(session_.chip().mode),
      base_(base),
      data_(session_.linesAtOpen()),
      lines_(session_.linesAtOpen()) {}

FtdiPort::~FtdiPort() {
  GiveBack();
}

// A stream cut short (a failed transfer) may have left the chip in a wait.
void FtdiPort::GiveBack() {
  const bool underWay = !inFlight_.empty();
  inFlight_.Clear();
  session_.GiveBack(lines_, underWay);
}

AdapterCounts FtdiPort::counts() const {
  const ChipTraffic& usb = session_.traffic();
  return {.roundTrips = usb.exchanges + streamCounts_.runEnds,
          .windowWaits = streamCounts_.windowWaits,
          .windowBytes = streamCounts_.windowBytes,
          .bytesOut = usb.bytesOut,
          .bytesIn = usb.bytesIn};
}

void FtdiPort::WriteData(uint8_t value) {
  data_ = value;
  bytes_.clear();
  encoder_.EncodeWrite(value, lines_, bytes_);
  session_.Exchange(bytes_, 1);
}

uint8_t FtdiPort::ReadStatus() {
  bytes_.clear();
  encoder_.EncodeStatusRead(lines_, bytes_);
  return StatusFromLowPins(session_.Exchange(bytes_, 1)[0]);
}

void FtdiPort::Recover() {
  inFlight_.Clear();
  const uint8_t nibble = static_cast<uint8_t>(data_ & 0x0F);
  if (session_.Recover(nibble)) {
    data_ = nibble;
    lines_ = nibble;
  }
}

void FtdiPort::RunBatch(std::span<const WireOp> ops, std::vector<uint8_t>& samples) {
  size_t done = 0;
  // The MPSSE waits for the acknowledge itself: nothing to measure.
  while (settling_.WaitsEndTransfers() && !encoder_.WaitsInChip() && done < ops.size()) {
    const size_t length = ChunkLength(ops.subspan(done), kProbePolls);
    RunChunk(ops.subspan(done, length), done, kProbePolls, samples);
    done += length;
  }
  if (done < ops.size()) Stream(ops.subspan(done), done, std::max(settling_.polls, 1), samples);
}

size_t FtdiPort::SegmentLength(std::span<const WireOp> ops, int polls, size_t window) const {
  // Room for Send Immediate and a read that tells the transfer is done.
  size_t bytes = 2;
  size_t answers = 1;
  for (size_t index = 0; index < ops.size(); ++index) {
    bytes += encoder_.BytesOf(ops[index].step, polls);
    answers += encoder_.AnswersOf(ops[index].step, polls);
    if (bytes > kTransferBytes || answers > window) return std::max<size_t>(index, 1);
  }
  return ops.size();
}

// Each transfer ends with Send Immediate, so that its answers leave the chip
// as soon as they are there, and (MPSSE) with a read of the pins where it
// owes none, so that its end is seen.
void FtdiPort::Stream(std::span<const WireOp> ops, size_t offset, int polls,
                      std::vector<uint8_t>& samples) {
  const size_t window = session_.AnswersInFlight();
  streamCounts_.windowBytes = BytesInFlight() + std::min(window, BytesInFlight());
  size_t done = 0;
  while (done < ops.size()) {
    const size_t length = SegmentLength(ops.subspan(done), polls, window);
    const std::span<const WireOp> segment = ops.subspan(done, length);
    size_t answers = TakeWrites(segment, polls);
    bytes_.clear();
    if (answers == 0) {
      encoder_.Encode(segment, polls, lines_, bytes_);
      bytes_.back() = kReadLowPins;
      bytes_.push_back(kSendImmediate);
      answers = 1;
    } else {
      encoder_.Encode(segment, polls, lines_, bytes_);
    }
    while (inFlight_.Full(bytes_.size(), answers, window, BytesInFlight())) {
      ++streamCounts_.windowWaits;
      ReceiveOldest(ops, offset, polls, samples);
    }
    session_.Send(bytes_, answers);
    inFlight_.Push({done, length, bytes_.size(), answers});
    done += length;
  }
  ++streamCounts_.runEnds;
  while (!inFlight_.empty()) ReceiveOldest(ops, offset, polls, samples);
}

void FtdiPort::ReceiveOldest(std::span<const WireOp> ops, size_t offset, int polls,
                             std::vector<uint8_t>& samples) {
  const TransferQueue::Transfer oldest = inFlight_.PopOldest();
  answers_.resize(oldest.answers);
  const size_t got = session_.Receive(answers_, kSlowestAnswer);
  const std::span<const WireOp> segment = ops.subspan(oldest.first, oldest.length);
  RunAnswers seen =
      encoder_.Decode(segment, polls, std::span<const uint8_t>(answers_).first(got), samples);
  if (seen.failedOp == RunAnswers::kAllAnswered && got == oldest.answers) return;
  if (got < oldest.answers && encoder_.WaitsInChip()) {
    const size_t failed = BlockedWait(segment, seen);
    Recover();
    Stop(offset + oldest.first + failed, segment[failed].step == WireStep::kWaitHigh ? 1 : 0);
  }
  // A wait that the reads did not see, in bit-bang: the chip went on, so
  // what is in flight comes back and is dropped.
  if (seen.failedOp == RunAnswers::kAllAnswered) seen.failedOp = BlockedWait(segment, seen);
  if (got < oldest.answers || !Drain()) Recover();
  Stop(offset + oldest.first + seen.failedOp, seen.wantedLevel);
}

// The answers stopped at a wait after the last one that came: the chip
// waits for the level the acknowledge is not at, as its pins show now.
size_t FtdiPort::BlockedWait(std::span<const WireOp> segment, const RunAnswers& seen) {
  size_t from = seen.waitBeforeMissing;
  const size_t before = std::min(seen.missingAt, segment.size());
  if (from == RunAnswers::kAllAnswered) {
    from = before;
    while (from > 0 && segment[from - 1].step == WireStep::kWrite) --from;
    if (from > 0) --from;
    return from;
  }
  const int ack = (session_.ReadPins() >> kAcknowledgePin) & 1;
  return CycleEncoder::BlockedWait(segment, from, before, ack);
}

bool FtdiPort::Drain() {
  while (!inFlight_.empty()) {
    answers_.resize(inFlight_.oldest().answers);
    const size_t got = session_.Receive(answers_, kSlowestAnswer);
    if (got < answers_.size()) return false;
    inFlight_.PopOldest();
  }
  return true;
}

// The answers `ops` owe; the data register shadow takes their writes.
size_t FtdiPort::TakeWrites(std::span<const WireOp> ops, int polls) {
  size_t answers = 0;
  for (const WireOp& op : ops) {
    answers += encoder_.AnswersOf(op.step, polls);
    if (op.step == WireStep::kWrite) data_ = op.value;
  }
  return answers;
}

void FtdiPort::Stop(size_t op, int level) const {
  throw BatchStopped(op, level,
                     "the acknowledge line (status bit 6, pin 10) did not reach " +
                         std::to_string(level) + " on " + Describe());
}

}  // namespace ombrel::port::ftdi
