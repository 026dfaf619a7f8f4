// The adapter's session with the chip: the EEPROM's check, the open into
// the line mode and its sync, the recovery of a chip held in a wait, and
// the chip given back at the end.
#include "port/ftdi/chip_session.h"

#include <cstdio>

#include "common/run_failure.h"
#include "port/ftdi/eeprom_mode.h"
#include "port/ftdi/ftdi_wiring.h"

namespace ombrel::port::ftdi {
namespace {

// The chip's answers come at once after Send Immediate; without it (bit-bang)
// they wait for the latency timer, so it is set as short as it goes.
constexpr uint8_t kLatencyMilliseconds = 1;
// Bit-bang bytes are clocked at 16 times the baud rate: 1 MB/s.
constexpr int kBitBangBaud = 62500;
// Bytes read for the answer to the bad command before the chip is given up.
constexpr size_t kSyncSearchBytes = 64;

std::string Hex(uint8_t byte) {
  char text[4];
  std::snprintf(text, sizeof text, "%02x", byte);
  return text;
}

bool EndsWithBadCommandAnswer(std::span<const uint8_t> answers, uint8_t command) {
  return answers.size() >= 2 && answers[answers.size() - 2] == kBadCommandMark &&
         answers.back() == command;
}

}  // namespace

ChipSession::ChipSession(std::unique_ptr<FtdiTransport> transport, ChipKind kind, int channel)
    : transport_(std::move(transport)), chip_(TraitsOf(kind)), encoder_(chip_.mode) {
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

std::span<const uint8_t> ChipSession::Exchange(std::span<const uint8_t> commands, size_t answers) {
  transport_->Write(commands);
  traffic_.bytesOut += commands.size();
  answers_.resize(answers);
  if (answers > 0) {
    transport_->Read(answers_);
    traffic_.bytesIn += answers;
    ++traffic_.exchanges;
  }
  return answers_;
}

void ChipSession::Send(std::span<const uint8_t> commands, size_t answers) {
  transport_->Send(commands, answers);
  traffic_.bytesOut += commands.size();
}

size_t ChipSession::Receive(std::span<uint8_t> into, std::chrono::milliseconds timeout) {
  const size_t got = transport_->Receive(into, timeout);
  traffic_.bytesIn += got;
  return got;
}

// Before anything is sent: a mode the EEPROM set makes the chip drive pins
// the module drives, whatever bit mode is asked for.
void ChipSession::RefuseEepromModes(int channel) {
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
void ChipSession::StartMpsse() {
  if (!AnswersBadCommand()) RestartMpsse();
  transport_->Purge();
  SyncMpsse();
  const std::span<const uint8_t> pins =
      Exchange(std::vector<uint8_t>{kDivideBy5Off, kAdaptiveClockOff, kThreePhaseOff, kLoopbackOff,
                                    kReadLowPins, kReadHighPins, kSendImmediate},
               2);
  linesAtOpen_ = static_cast<uint8_t>(DataFromLowPins(pins[0]) | HighPinsForData(pins[1]));
  DriveLines(linesAtOpen_);
}

// Both banks' values and directions, the low pins read back so that the
// commands are known to have run.
void ChipSession::DriveLines(uint8_t data) {
  Exchange(std::vector<uint8_t>{kSetLowPins, LowPinsForData(data), kLowOutputs, kSetHighPins,
                                HighPinsForData(data), kHighOutputs, kReadLowPins, kSendImmediate},
           1);
}

// AN_108: a Wait On I/O that never sees its level holds the MPSSE until the
// controller is disabled. Bit mode 0 disables it (on a chip in UART mode it
// changes nothing); the lines then have their UART functions until the
// MPSSE comes back with every pin an input.
void ChipSession::RestartMpsse() {
  transport_->SetBitMode(0, BitMode::kReset);
  transport_->SetBitMode(0, BitMode::kMpsse);
}

// A bad command, and its answer found among the bytes a packet under way
// at the purge may still bring; then, as AN_135 syncs, a second one, whose
// answer must come next, so that an answer left from before is not taken
// for the first.
void ChipSession::SyncMpsse() {
  Exchange(std::vector<uint8_t>{kBadCommand, kSendImmediate}, 2);
  while (!EndsWithBadCommandAnswer(answers_, kBadCommand)) {
    if (answers_.size() == kSyncSearchBytes) RefuseOutOfStep(kBadCommand);
    answers_.resize(answers_.size() + 1);
    transport_->Read(std::span<uint8_t>(answers_).last(1));
  }
  Exchange(std::vector<uint8_t>{kSecondBadCommand, kSendImmediate}, 2);
  if (answers_[0] != kBadCommandMark || answers_[1] != kSecondBadCommand) {
    RefuseOutOfStep(kSecondBadCommand);
  }
}

void ChipSession::RefuseOutOfStep(uint8_t command) const {
  throw RunFailure(Describe() + " does not take MPSSE commands (it answered " + Hex(answers_[0]) +
                   " " + Hex(answers_[1]) + " to a bad command, not fa " + Hex(command) +
                   "); unplug it and plug it in again");
}

// A chip that an earlier run left in MPSSE, driving the lines, answers a
// bad command; entering the mode again would let the lines go. In UART
// mode the byte goes out on TXD, the shift flag, while the clock stands.
bool ChipSession::AnswersBadCommand() {
  transport_->Purge();
  const uint8_t command[] = {kBadCommand, kSendImmediate};
  transport_->Write(command);
  traffic_.bytesOut += sizeof command;
  // Two bytes first: a chip in step sends no more, and one waits no longer.
  answers_.assign(kSyncSearchBytes, 0);
  size_t got = transport_->ReadAvailable(std::span<uint8_t>(answers_).first(2));
  while (got > 0) {
    if (EndsWithBadCommandAnswer(std::span<const uint8_t>(answers_).first(got), kBadCommand)) {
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
void ChipSession::StartBitBang() {
  const uint8_t levels = transport_->ReadPins();
  linesAtOpen_ = static_cast<uint8_t>(DataFromLowPins(levels) & 0xF0);
  transport_->SetBitMode(kLowOutputs, BitMode::kSyncBitBang);
  transport_->SetBitBangRate(kBitBangBaud);
  transport_->Purge();
  Exchange(std::vector<uint8_t>{LowPinsForData(linesAtOpen_)}, 1);
}

// AN_108: a wait on GPIOL1 that never sees its level holds the MPSSE until
// the controller is disabled (RestartMpsse); a purge before it and one
// after drop the commands it had not run. While it is off the lines have
// their UART levels: a wait for the acknowledge's fall had the clock low,
// so the module sees it rise with both flags, an identification request,
// which changes nothing in the SRAM; a wait for its rise had the clock high
// already. The lines come back at the nibble.
bool ChipSession::Recover(uint8_t nibble) {
  transport_->Abandon();
  if (chip_.mode != LineMode::kMpsse) {
    transport_->Purge();
    return false;
  }
  // The commands the chip holds behind the wait go first, or one of them
  // could be a wait that holds it again once the new mode ends this one.
  transport_->Purge();
  RestartMpsse();
  transport_->Purge();
  SyncAfterPurge();
  DriveLines(nibble);
  return true;
}

// A read that was under way as the answers were purged may end failed:
// the chip is asked again, twice at most.
void ChipSession::SyncAfterPurge() {
  for (int attempt = 1;; ++attempt) {
    try {
      SyncMpsse();
      return;
    } catch (const RunFailure&) {
      if (attempt == 3) throw;
    }
  }
}

void ChipSession::GiveBack(uint8_t lines, bool mayBeHeld) noexcept {
  if (givenBack_) return;
  givenBack_ = true;
  const uint8_t nibble = static_cast<uint8_t>(lines & 0x0F);
  try {
    if (mayBeHeld) Recover(nibble);
    Park(nibble);
  } catch (...) {
    // A destructor's: the run has ended its own way already. A chip that
    // cannot be reached any more (unplugged) is left as it is.
  }
}

// At the run's end the data lines carry the nibble, the clock low. In UART
// mode the clock is RXD, an input its pull-up takes high, and TXD, RTS# and
// DTR# (shift, execute, data-out) idle high: the change of mode would be a
// rising edge. So the flags go to their UART levels first, with the clock
// standing, and then the clock rises, with both flags: an identification
// request, which changes nothing in the SRAM and which every run begins
// with anyway; the change of mode then moves no line the module acts on.
void ChipSession::Park(uint8_t nibble) {
  constexpr uint8_t kUartIdle = 0xE0;  // shift, execute and data-out high
  constexpr uint8_t kClock = 0x10;
  uint8_t shown = nibble;
  for (const uint8_t data : {static_cast<uint8_t>(nibble | kUartIdle),
                             static_cast<uint8_t>(nibble | kUartIdle | kClock)}) {
    std::vector<uint8_t> commands;
    encoder_.EncodeWrite(data, shown, commands);
    Exchange(commands, 1);
  }
  transport_->SetBitMode(0, BitMode::kReset);
}

}  // namespace ombrel::port::ftdi
