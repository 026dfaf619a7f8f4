// An FTDI chip as the USB host sees it, with the board behind its pins.
#include "sim/ftdi_chip_emulator.h"

#include <algorithm>

#include "port/ftdi/cycle_encoder.h"
#include "port/ftdi/ftdi_wiring.h"

namespace ombrel::sim {
namespace {

using port::ftdi::LineMode;

constexpr uint8_t kRequestIn = 0x80;    // bmRequestType: device to host
constexpr uint8_t kModemStatus = 0x32;  // CTS and DSR, and the reserved bit
constexpr uint8_t kLineStatus = 0x60;   // both transmit buffers empty
constexpr uint8_t kPulledUp = 0xF0;     // ACBUS4-7 as inputs

}  // namespace

FtdiChipEmulator::FtdiChipEmulator(port::ftdi::ChipKind kind, port::PortBackend& board)
    : chip_(port::ftdi::TraitsOf(kind)), board_(board) {}

std::vector<uint8_t> FtdiChipEmulator::Control(uint8_t requestType, uint8_t request, uint16_t value,
                                               uint16_t /*index*/, uint16_t length) {
  std::vector<uint8_t> data;
  switch (static_cast<FtdiRequest>(request)) {
    case FtdiRequest::kReset:
      if (value != 2) answers_.clear();
      if (value != 1) commands_.clear();
      if (value == 0) mode_ = Mode::kSerial;
      break;
    case FtdiRequest::kSetLatencyTimer:
      latency_ = static_cast<uint8_t>(std::max<uint16_t>(1, value & 0xFF));
      break;
    case FtdiRequest::kGetLatencyTimer:
      data = {latency_};
      break;
    case FtdiRequest::kSetBitMode: {
      const uint8_t mode = static_cast<uint8_t>(value >> 8);
      commands_.clear();
      mode_ = mode == 0x02 ? Mode::kMpsse : mode == 0x04 ? Mode::kSyncBitBang : Mode::kSerial;
      if (mode_ == Mode::kSyncBitBang) {
        // The outputs come up at the levels the lines already had.
        pins_ = static_cast<uint8_t>(ReadLowPins() & (value & 0xFF));
        outputs_ = static_cast<uint8_t>(value & 0xFF);
        lastBoardData_ = port::ftdi::DataFromPins(LineMode::kSyncBitBang, pins_, BoardLevels());
        boardDriven_ = true;
      } else if (mode_ == Mode::kSerial) {
        outputs_ = 0;
      }
      break;
    }
    case FtdiRequest::kReadPins:
      data = {ReadLowPins()};
      break;
    case FtdiRequest::kPollModemStatus:
      data = {kModemStatus, kLineStatus};
      break;
    default:
      break;
  }
  if ((requestType & kRequestIn) == 0) return {};
  data.resize(std::min<size_t>(data.size(), length));
  return data;
}

void FtdiChipEmulator::BulkOut(std::span<const uint8_t> bytes) {
  switch (mode_) {
    case Mode::kSerial:
      break;  // a UART with nothing on its TXD that we model
    case Mode::kSyncBitBang:
      for (const uint8_t byte : bytes) BitBangByte(byte);
      break;
    case Mode::kMpsse:
      commands_.insert(commands_.end(), bytes.begin(), bytes.end());
      RunMpsse();
      break;
  }
}

std::vector<uint8_t> FtdiChipEmulator::BulkIn() {
  const size_t payload = chip_.maxPacket - 2;
  if (answers_.size() < payload && !flush_) ++latencyWaits_;
  const size_t count = std::min(payload, answers_.size());
  std::vector<uint8_t> packet(count + 2);
  packet[0] = kModemStatus;
  packet[1] = kLineStatus;
  std::copy_n(answers_.begin(), count, packet.begin() + 2);
  answers_.erase(answers_.begin(), answers_.begin() + static_cast<long>(count));
  if (answers_.empty()) flush_ = false;
  return packet;
}

// The chip samples the pins, then sets the outputs: the answer to a byte
// shows the lines as the byte before it left them.
void FtdiChipEmulator::BitBangByte(uint8_t byte) {
  Answer(ReadLowPins());
  pins_ = static_cast<uint8_t>(byte & outputs_);
  const uint8_t data =
      port::ftdi::DataFromPins(LineMode::kSyncBitBang, pins_, static_cast<uint8_t>(BoardLevels()));
  // A byte that leaves the lines as they are is time passing, not a write.
  if (!boardDriven_ || data != lastBoardData_) board_.WriteData(data);
  boardDriven_ = true;
  lastBoardData_ = data;
}

void FtdiChipEmulator::RunMpsse() {
  for (;;) {
    const size_t length = CommandLength();
    if (length == 0 || length > commands_.size()) return;
    RunCommand();
    commands_.erase(commands_.begin(), commands_.begin() + static_cast<long>(length));
  }
}

size_t FtdiChipEmulator::CommandLength() const {
  if (commands_.empty()) return 0;
  switch (commands_.front()) {
    case port::ftdi::kSetLowPins:
    case port::ftdi::kSetHighPins:
    case 0x86:  // clock divisor, two bytes
      return 3;
    default:
      return 1;
  }
}

void FtdiChipEmulator::RunCommand() {
  const uint8_t command = commands_[0];
  switch (command) {
    case port::ftdi::kSetLowPins:
      SetLowPins(commands_[1], commands_[2]);
      break;
    case port::ftdi::kReadLowPins:
      Answer(ReadLowPins());
      break;
    case port::ftdi::kSetHighPins:
      break;  // ACBUS0-3 are the inputs: nothing of ours is driven there
    case port::ftdi::kReadHighPins:
      Answer(ReadHighPins());
      break;
    case port::ftdi::kSendImmediate:
      flush_ = !answers_.empty();
      break;
    case 0x84:  // loopback on, accepted and not modelled
    case port::ftdi::kLoopbackOff:
    case 0x86:
    case port::ftdi::kDivideBy5Off:
    case 0x8B:  // divide by 5 on
    case 0x8C:  // three-phase clocking on
    case port::ftdi::kThreePhaseOff:
    case 0x96:  // adaptive clocking on
    case port::ftdi::kAdaptiveClockOff:
      break;
    default:
      // What the chip answers to a command it does not know.
      Answer(port::ftdi::kBadCommandMark);
      Answer(command);
      break;
  }
}

// A write reaches the board once the chip drives the lines; turning the
// drivers on at the levels the lines already have changes nothing there.
void FtdiChipEmulator::SetLowPins(uint8_t value, uint8_t outputs) {
  const uint8_t levels = static_cast<uint8_t>(BoardLevels());
  const uint8_t data = static_cast<uint8_t>((value & outputs) | (levels & ~outputs));
  const bool wasDriving = outputs_ != 0;
  pins_ = static_cast<uint8_t>(value & outputs);
  outputs_ = outputs;
  if (outputs == 0) return;
  if (wasDriving || data != levels) board_.WriteData(data);
  boardDriven_ = true;
  lastBoardData_ = data;
}

uint8_t FtdiChipEmulator::ReadLowPins() {
  const uint8_t levels = static_cast<uint8_t>(BoardLevels());
  if (chip_.mode == LineMode::kMpsse) {
    const uint8_t lines = boardDriven_ ? lastBoardData_ : levels;
    return static_cast<uint8_t>((pins_ & outputs_) | (lines & ~outputs_));
  }
  // Bit-bang: DBUS0-3 are D4-D7 when not driven, DBUS4-7 the inputs.
  const uint8_t undriven = static_cast<uint8_t>((boardDriven_ ? lastBoardData_ : levels) >> 4);
  const uint8_t low = static_cast<uint8_t>((pins_ & outputs_) | (undriven & ~outputs_ & 0x0F));
  return static_cast<uint8_t>(
      low | port::ftdi::PinsFromStatus(LineMode::kSyncBitBang, board_.ReadStatus()));
}

uint8_t FtdiChipEmulator::ReadHighPins() {
  return static_cast<uint8_t>(kPulledUp |
                              port::ftdi::PinsFromStatus(LineMode::kMpsse, board_.ReadStatus()));
}

// The board's data lines as they were before the chip drove any: read once.
uint8_t FtdiChipEmulator::BoardLevels() {
  if (boardLevels_ < 0) boardLevels_ = board_.ReadData();
  return static_cast<uint8_t>(boardLevels_);
}

}  // namespace ombrel::sim
