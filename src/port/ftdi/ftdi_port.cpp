// The port backend for an FTDI adapter wired to the board's connector.
#include "port/ftdi/ftdi_port.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "common/run_failure.h"
#include "port/ftdi/ftdi_wiring.h"

namespace ombrel::port::ftdi {
namespace {

// The chip's answers come at once after Send Immediate; without it (bit-bang)
// they wait for the latency timer, so it is set as short as it goes.
constexpr uint8_t kLatencyMilliseconds = 1;
constexpr uint32_t kTransferBytes = 4096;
// Bit-bang bytes are clocked at 16 times the baud rate: 1 MB/s.
constexpr int kBitBangBaud = 62500;

std::string Hex(uint8_t byte) {
  char text[4];
  std::snprintf(text, sizeof text, "%02x", byte);
  return text;
}

}  // namespace

FtdiPort::FtdiPort(std::unique_ptr<FtdiTransport> transport, ChipKind kind, uint32_t base)
    : transport_(std::move(transport)), chip_(TraitsOf(kind)), encoder_(chip_.mode), base_(base) {
  transport_->SetBitMode(0, BitMode::kReset);
  transport_->SetLatencyTimer(kLatencyMilliseconds);
  transport_->SetUsbParameters(kTransferBytes, kTransferBytes);
  transport_->Purge();
  if (chip_.mode == LineMode::kMpsse) {
    StartMpsse();
  } else {
    StartBitBang();
  }
}

// A bad command first: a chip in MPSSE mode answers it with 0xFA and the
// command, which shows that the byte stream is in step. Then the lines are
// read as inputs and driven at the levels found, so that taking them over
// changes nothing the board sees.
void FtdiPort::StartMpsse() {
  transport_->SetBitMode(0, BitMode::kMpsse);
  bytes_ = {kBadCommand, kSendImmediate};
  Exchange(2);
  if (answers_[0] != kBadCommandMark || answers_[1] != kBadCommand) {
    throw RunFailure(Describe() + " does not take MPSSE commands (it answered " + Hex(answers_[0]) +
                     " " + Hex(answers_[1]) +
                     " to a bad command, not fa aa); unplug it and plug it in again");
  }
  bytes_ = {kDivideBy5Off, kAdaptiveClockOff, kThreePhaseOff,
            kLoopbackOff,  kReadLowPins,      kSendImmediate};
  Exchange(1);
  data_ = answers_[0];
  pins_ = data_;
  bytes_ = {kSetLowPins, pins_,         kAdbusOutputs, kSetHighPins,
            0,           kAcbusOutputs, kReadLowPins,  kSendImmediate};
  Exchange(1);
}

// The FT232R has no lines for D0-D3: the preserved nibble starts at 0 and
// stays in the shadow. D4-D7 start at the levels they have.
void FtdiPort::StartBitBang() {
  transport_->SetBaudRate(kBitBangBaud);
  const uint8_t levels = transport_->ReadPins();
  data_ = static_cast<uint8_t>((levels & kDbusOutputs) << 4);
  pins_ = PinsForData(chip_.mode, data_);
  transport_->SetBitMode(kDbusOutputs, BitMode::kSyncBitBang);
  bytes_ = {pins_};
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
  encoder_.EncodeWrite(value, pins_, bytes_);
  Exchange(1);
}

uint8_t FtdiPort::ReadStatus() {
  bytes_.clear();
  encoder_.EncodeStatusRead(pins_, bytes_);
  Exchange(1);
  return StatusFromPins(chip_.mode, answers_[0]);
}

// Until the module's answer is measured, a chunk ends with its first wait
// for the high level, and every wait in it takes kProbePolls reads.
size_t FtdiPort::ChunkLength(std::span<const WireOp> ops, int polls) const {
  size_t answers = 0;
  for (size_t index = 0; index < ops.size(); ++index) {
    const WireStep step = ops[index].step;
    answers += encoder_.AnswersOf(step, polls);
    if (answers > chip_.answerBuffer) return std::max<size_t>(index, 1);
    if (polls_ == 0 && step == WireStep::kWaitHigh) return index + 1;
  }
  return ops.size();
}

void FtdiPort::RunBatch(std::span<const WireOp> ops, std::vector<uint8_t>& samples) {
  size_t done = 0;
  while (done < ops.size()) {
    const int polls = polls_ == 0 ? kProbePolls : polls_;
    const size_t length = ChunkLength(ops.subspan(done), polls);
    RunChunk(ops.subspan(done, length), done, polls, samples);
    done += length;
  }
}

void FtdiPort::RunChunk(std::span<const WireOp> chunk, size_t offset, int polls,
                        std::vector<uint8_t>& samples) {
  bytes_.clear();
  encoder_.Encode(chunk, polls, pins_, bytes_);
  size_t answers = 0;
  for (const WireOp& op : chunk) {
    answers += encoder_.AnswersOf(op.step, polls);
    if (op.step == WireStep::kWrite) data_ = op.value;
  }
  Exchange(answers);
  const RunAnswers seen = encoder_.Decode(chunk, polls, answers_, samples);
  if (polls_ == 0 && seen.firstRiseReadsBefore >= 0) {
    polls_ = std::clamp(2 * (seen.firstRiseReadsBefore + 1), kLeastPolls, kProbePolls);
  }
  if (seen.failedOp == RunAnswers::kAllAnswered) return;
  // The probe is the chunk's last step, so nothing was sent after it: a
  // module slower than the probe still gets its time, read by read.
  const bool probe = polls_ == 0 && seen.failedOp + 1 == chunk.size() && seen.wantedLevel == 1;
  if (probe && MeasureSlowRise()) return;
  Stop(offset + seen.failedOp, seen.wantedLevel);
}

// Reads the acknowledge line one round trip at a time for as long as the
// parallel port's wait would, and takes twice the reads it needed in all.
bool FtdiPort::MeasureSlowRise() {
  const auto deadline = std::chrono::steady_clock::now() + kSlowestAnswer;
  for (int reads = kProbePolls + 1;; ++reads) {
    if ((ReadStatus() & kAcknowledgeMask) != 0) {
      const int most = static_cast<int>(chip_.answerBuffer / 4);
      polls_ = std::clamp(2 * reads, kLeastPolls, most);
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
  }
}

void FtdiPort::Stop(size_t op, int level) const {
  throw BatchStopped(op, level,
                     "the acknowledge line (status bit 6, pin 10) did not reach " +
                         std::to_string(level) + " on " + Describe());
}

}  // namespace ombrel::port::ftdi
