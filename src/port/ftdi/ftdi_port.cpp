// The port backend for an FTDI adapter wired to the board's connector.
#include "port/ftdi/ftdi_port.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "common/run_failure.h"
#include "port/ftdi/eeprom_mode.h"
#include "port/ftdi/ftdi_wiring.h"

namespace ombrel::port::ftdi {
namespace {

// The chip's answers come at once after Send Immediate; without it (bit-bang)
// they wait for the latency timer, so it is set as short as it goes.
constexpr uint8_t kLatencyMilliseconds = 1;
constexpr uint32_t kUsbTransferBytes = FtdiPort::kTransferBytes;
// Bit-bang bytes are clocked at 16 times the baud rate: 1 MB/s.
constexpr int kBitBangBaud = 62500;
// Bytes read for the answer to the bad command before the chip is given up.
constexpr size_t kSyncSearchBytes = 64;

std::string Hex(uint8_t byte) {
  char text[4];
  std::snprintf(text, sizeof text, "%02x", byte);
  return text;
}

}  // namespace

FtdiPort::FtdiPort(std::unique_ptr<FtdiTransport> transport, ChipKind kind, uint32_t base,
                   int channel)
    : transport_(std::move(transport)), chip_(TraitsOf(kind)), encoder_(chip_.mode), base_(base) {
  RefuseEepromModes(channel);
  // No reset to UART mode first: it would hand the lines to the UART, and
  // the clock pin to its pull-up, between two runs.
  transport_->SetLatencyTimer(kLatencyMilliseconds);
  transport_->SetUsbParameters(kUsbTransferBytes, kUsbTransferBytes);
  if (chip_.mode == LineMode::kMpsse) {
    StartMpsse();
  } else {
    StartBitBang();
  }
}

// Before anything is sent: a mode the EEPROM set makes the chip drive pins
// the module drives, whatever bit mode is asked for.
void FtdiPort::RefuseEepromModes(int channel) {
  const EepromMode mode = ChannelModeOf(
      chip_.kind, channel, [this](uint8_t address) { return transport_->ReadEepromWord(address); });
  if (mode != EepromMode::kUart) {
    throw RunFailure(EepromRefusal(chip_.kind, channel, mode, Describe()));
  }
}

// In the mode, and only then, the buffers are purged: what the UART or an
// earlier program left is gone. A bad command comes back as 0xFA and the
// command, found within a few bytes, which shows that the byte stream is in
// step. Then the lines are read as inputs and driven at the levels found,
// value and direction in one command, so that taking them over changes
// nothing the board sees.
void FtdiPort::StartMpsse() {
  if (!AnswersBadCommand()) RestartMpsse();
  transport_->Purge();
  SyncMpsse();
  bytes_ = {kDivideBy5Off, kAdaptiveClockOff, kThreePhaseOff, kLoopbackOff,
            kReadLowPins,  kReadHighPins,     kSendImmediate};
  Exchange(2);
  DriveLines(static_cast<uint8_t>(DataFromLowPins(answers_[0]) | HighPinsForData(answers_[1])));
}

// Both banks' values and directions, the low pins read back so that the
// commands are known to have run.
void FtdiPort::DriveLines(uint8_t data) {
  data_ = data;
  lines_ = data;
  bytes_ = {kSetLowPins,           LowPinsForData(data), kLowOutputs,  kSetHighPins,
            HighPinsForData(data), kHighOutputs,         kReadLowPins, kSendImmediate};
  Exchange(1);
}

// AN_108: a Wait On I/O that never sees its level holds the MPSSE until the
// controller is disabled. Bit mode 0 disables it (on a chip in UART mode it
// changes nothing); the lines then have their UART functions until the
// MPSSE comes back with every pin an input.
void FtdiPort::RestartMpsse() {
  transport_->SetBitMode(0, BitMode::kReset);
  transport_->SetBitMode(0, BitMode::kMpsse);
}

// At the run's end the data lines carry the nibble, the clock low. In UART
// mode the clock is RXD, an input its pull-up takes high, and TXD, RTS# and
// DTR# (shift, execute, data-out) idle high: the change of mode would be a
// rising edge. So the flags go to their UART levels first, with the clock
// standing, and then the clock rises, with both flags: an identification
// request, which changes nothing in the SRAM and which every run begins
// with anyway; the change of mode then moves no line the module acts on.
// A chip that cannot be reached any more (unplugged) is left as it is.
void FtdiPort::Park() {
  if (parked_) return;
  parked_ = true;
  const uint8_t nibble = static_cast<uint8_t>(lines_ & 0x0F);
  constexpr uint8_t kUartIdle = 0xE0;  // shift, execute and data-out high
  constexpr uint8_t kClock = 0x10;
  try {
    if (!inFlight_.empty()) Recover();
    WriteData(static_cast<uint8_t>(nibble | kUartIdle));
    WriteData(static_cast<uint8_t>(nibble | kUartIdle | kClock));
    transport_->SetBitMode(0, BitMode::kReset);
  } catch (...) {
    // A destructor's: the run has ended its own way already.
  }
}

FtdiPort::~FtdiPort() {
  Park();
}

// A bad command, and its answer found among the bytes a packet under way
// at the purge may still bring; then, as AN_135 syncs, a second one, whose
// answer must come next, so that an answer left from before is not taken
// for the first.
void FtdiPort::SyncMpsse() {
  bytes_ = {kBadCommand, kSendImmediate};
  Exchange(2);
  size_t searched = 2;
  while (answers_[searched - 2] != kBadCommandMark || answers_[searched - 1] != kBadCommand) {
    if (searched == kSyncSearchBytes) RefuseOutOfStep(kBadCommand);
    answers_.resize(searched + 1);
    transport_->Read(std::span<uint8_t>(answers_).subspan(searched));
    ++searched;
  }
  bytes_ = {kSecondBadCommand, kSendImmediate};
  Exchange(2);
  if (answers_[0] != kBadCommandMark || answers_[1] != kSecondBadCommand) {
    RefuseOutOfStep(kSecondBadCommand);
  }
}

void FtdiPort::RefuseOutOfStep(uint8_t command) const {
  throw RunFailure(Describe() + " does not take MPSSE commands (it answered " + Hex(answers_[0]) +
                   " " + Hex(answers_[1]) + " to a bad command, not fa " + Hex(command) +
                   "); unplug it and plug it in again");
}

// A chip that an earlier run left in MPSSE, driving the lines, answers a
// bad command; entering the mode again would let the lines go. In UART
// mode the byte goes out on TXD, the shift flag, while the clock stands.
bool FtdiPort::AnswersBadCommand() {
  transport_->Purge();
  bytes_ = {kBadCommand, kSendImmediate};
  transport_->Write(bytes_);
  counts_.bytesOut += bytes_.size();
  // Two bytes first: a chip in step sends no more, and one waits no longer.
  answers_.assign(kSyncSearchBytes, 0);
  size_t got = transport_->ReadAvailable(std::span<uint8_t>(answers_).first(2));
  while (got > 0) {
    if (got >= 2 && answers_[got - 2] == kBadCommandMark && answers_[got - 1] == kBadCommand) {
      return true;
    }
    if (got == kSyncSearchBytes) return false;
    const size_t more = transport_->ReadAvailable(std::span<uint8_t>(answers_).subspan(got, 1));
    if (more == 0) return false;
    got += more;
  }
  return false;
}

// The FT232R has no lines for D0-D3: the preserved nibble starts at 0 and
// stays in the shadow. D4-D7 start at the levels they have: the chip's
// output register keeps the last byte of an earlier run, and after power-up
// the clock can only fall as the drivers come on (ftdi_wiring.h). The rate
// is set once the mode is on, as libftdi scales it by the mode it is in;
// then the buffers are drained, so that no byte left from before shifts
// the samples by one.
void FtdiPort::StartBitBang() {
  const uint8_t levels = transport_->ReadPins();
  data_ = static_cast<uint8_t>(DataFromLowPins(levels) & 0xF0);
  lines_ = data_;
  transport_->SetBitMode(kLowOutputs, BitMode::kSyncBitBang);
  transport_->SetBitBangRate(kBitBangBaud);
  transport_->Purge();
  bytes_ = {LowPinsForData(lines_)};
  Exchange(1);
}

void FtdiPort::Exchange(size_t answers) {
  transport_->Write(bytes_);
  counts_.bytesOut += bytes_.size();
  answers_.resize(answers);
  if (answers > 0) {
    transport_->Read(answers_);
    counts_.bytesIn += answers;
    ++counts_.roundTrips;
  }
}

void FtdiPort::WriteData(uint8_t value) {
  data_ = value;
  bytes_.clear();
  encoder_.EncodeWrite(value, lines_, bytes_);
  Exchange(1);
}

uint8_t FtdiPort::ReadStatus() {
  bytes_.clear();
  encoder_.EncodeStatusRead(lines_, bytes_);
  Exchange(1);
  return StatusFromLowPins(answers_[0]);
}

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
    if ((polls_ == 0 || slow_) && wait) return index + 1;
  }
  return ops.size();
}

void FtdiPort::RunBatch(std::span<const WireOp> ops, std::vector<uint8_t>& samples) {
  size_t done = 0;
  // The MPSSE waits for the acknowledge itself: nothing to measure.
  while ((polls_ == 0 || slow_) && !encoder_.WaitsInChip() && done < ops.size()) {
    const size_t length = ChunkLength(ops.subspan(done), kProbePolls);
    RunChunk(ops.subspan(done, length), done, kProbePolls, samples);
    done += length;
  }
  if (done < ops.size()) Stream(ops.subspan(done), done, std::max(polls_, 1), samples);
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
  const size_t window = transport_->AnswersInFlight(chip_.answerBuffer);
  counts_.windowBytes = BytesInFlight() + std::min(window, BytesInFlight());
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
    while (!inFlight_.empty() &&
           (answersOwed_ + answers > window || bytesInFlight_ + bytes_.size() > BytesInFlight())) {
      ++counts_.windowWaits;
      ReceiveOldest(ops, offset, polls, samples);
    }
    transport_->Send(bytes_, answers);
    counts_.bytesOut += bytes_.size();
    inFlight_.push_back({done, length, bytes_.size(), answers});
    answersOwed_ += answers;
    bytesInFlight_ += bytes_.size();
    done += length;
  }
  ++counts_.roundTrips;
  while (!inFlight_.empty()) ReceiveOldest(ops, offset, polls, samples);
}

void FtdiPort::ReceiveOldest(std::span<const WireOp> ops, size_t offset, int polls,
                             std::vector<uint8_t>& samples) {
  const InFlight oldest = inFlight_.front();
  inFlight_.pop_front();
  answersOwed_ -= oldest.answers;
  bytesInFlight_ -= oldest.bytes;
  answers_.resize(oldest.answers);
  const size_t got = transport_->Receive(answers_, kSlowestAnswer);
  counts_.bytesIn += got;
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
  const int ack = (transport_->ReadPins() >> kAcknowledgePin) & 1;
  return CycleEncoder::BlockedWait(segment, from, before, ack);
}

bool FtdiPort::Drain() {
  while (!inFlight_.empty()) {
    answers_.resize(inFlight_.front().answers);
    const size_t got = transport_->Receive(answers_, kSlowestAnswer);
    counts_.bytesIn += got;
    if (got < answers_.size()) return false;
    answersOwed_ -= inFlight_.front().answers;
    bytesInFlight_ -= inFlight_.front().bytes;
    inFlight_.pop_front();
  }
  return true;
}

// AN_108: a wait on GPIOL1 that never sees its level holds the MPSSE until
// the controller is disabled (RestartMpsse); a purge before it and one
// after drop the commands it had not run. While it is off the lines have
// their UART levels: a wait for the acknowledge's fall had the clock low,
// so the module sees it rise with both flags, an identification request,
// which changes nothing in the SRAM; a wait for its rise had the clock high
// already. The lines come back at the nibble.
void FtdiPort::Recover() {
  inFlight_.clear();
  answersOwed_ = 0;
  bytesInFlight_ = 0;
  transport_->Abandon();
  if (chip_.mode != LineMode::kMpsse) {
    transport_->Purge();
    return;
  }
  // The commands the chip holds behind the wait go first, or one of them
  // could be a wait that holds it again once the new mode ends this one.
  transport_->Purge();
  RestartMpsse();
  transport_->Purge();
  // A read that was under way as the answers were purged may end failed:
  // the chip is asked again, twice at most.
  for (int attempt = 1;; ++attempt) {
    try {
      SyncMpsse();
      break;
    } catch (const RunFailure&) {
      if (attempt == 3) throw;
    }
  }
  DriveLines(static_cast<uint8_t>(data_ & 0x0F));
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

void FtdiPort::RunChunk(std::span<const WireOp> chunk, size_t offset, int polls,
                        std::vector<uint8_t>& samples) {
  bytes_.clear();
  encoder_.Encode(chunk, polls, lines_, bytes_);
  Exchange(TakeWrites(chunk, polls));
  const RunAnswers seen = encoder_.Decode(chunk, polls, answers_, samples);
  if (polls_ == 0 && seen.firstRiseReadsBefore >= 0) {
    // No second read where the first saw it; twice the reads otherwise.
    polls_ = seen.firstRiseReadsBefore == 0
                 ? kLeastPolls
                 : std::clamp(2 * (seen.firstRiseReadsBefore + 1), 2, kProbePolls);
  }
  if (seen.failedOp == RunAnswers::kAllAnswered) return;
  // The wait is the chunk's last step, so nothing was sent after it: a
  // module slower than the reads still gets its time, read by read.
  const bool last = seen.failedOp + 1 == chunk.size();
  const bool probe = polls_ == 0 && last && seen.wantedLevel == 1;
  if (probe && MeasureSlowRise()) return;
  // A fall slower than the probe's reads, before any rise was measured,
  // is a slow module too.
  if ((slow_ || polls_ == 0) && last && FinishWait(seen.wantedLevel) >= 0) {
    slow_ = true;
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
  polls_ = std::clamp(2 * (kProbePolls + reads), kLeastPolls, most);
  slow_ = true;
  return true;
}

void FtdiPort::Stop(size_t op, int level) const {
  throw BatchStopped(op, level,
                     "the acknowledge line (status bit 6, pin 10) did not reach " +
                         std::to_string(level) + " on " + Describe());
}

}  // namespace ombrel::port::ftdi
