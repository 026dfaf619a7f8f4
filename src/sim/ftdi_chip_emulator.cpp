// An FTDI chip as the USB host sees it, with the board behind its pins.
#include "sim/ftdi_chip_emulator.h"

#include <algorithm>

#include "common/run_failure.h"
#include "port/ftdi/cycle_encoder.h"
#include "sim/mpsse_opcodes.h"

namespace ombrel::sim {
namespace {

using port::ftdi::ChipKind;
using port::ftdi::LineMode;

constexpr uint8_t kRequestIn = 0x80;    // bmRequestType: device to host
constexpr uint8_t kModemStatus = 0x32;  // CTS and DSR, and the reserved bit
constexpr uint8_t kLineStatus = 0x60;   // both transmit buffers empty
constexpr uint8_t kFloating = 0xFF;     // undriven pins read 1: the pull-ups

// The UART's outputs on the low pins, TXD, RTS# and DTR#, all high: idle
// and not asserted.
constexpr uint8_t kUartLowOutputs = 0x15;
constexpr const char* kUartLowNames[] = {"TXD",  "RXD",  "RTS#", "CTS#",
                                         "DTR#", "DSR#", "DCD#", "RI#"};

// ACBUS0-3 in UART mode: the pins the UART drives and their levels.
struct UartHighPins {
  uint8_t outputs;
  uint8_t levels;
  const char* names[4];
};
// The FT232H takes them from its EEPROM: modules program TXDEN, PWREN#,
// TXLED# and RXLED# there. The FT2232H's are fixed per channel.
constexpr UartHighPins kFt232hUart{0x0F, 0x0C, {"TXDEN", "PWREN#", "TXLED#", "RXLED#"}};
constexpr UartHighPins kFt2232hUartA{0x09, 0x08, {"TXDEN", "", "", "RXLED#"}};
constexpr UartHighPins kFt2232hUartB{0x0F, 0x0E, {"TXDEN", "SLEEP#", "RXLED#", "TXLED#"}};
constexpr UartHighPins kNoHighPins{0x00, 0x00, {"", "", "", ""}};

const UartHighPins& UartHighOf(ChipKind kind, int channel) {
  switch (kind) {
    case ChipKind::kFt232h:
      return kFt232hUart;
    case ChipKind::kFt2232h:
      return channel == 0 ? kFt2232hUartA : kFt2232hUartB;
    case ChipKind::kFt232r:
      break;
  }
  return kNoHighPins;
}

}  // namespace

// The emulator reads its own EEPROM as the chip does: the checksum decides
// whether it is taken.
FtdiChipEmulator::FtdiChipEmulator(ChipKind kind, port::PortBackend& board, ChipStart start,
                                   ModulePins module, int channel, ChipEeprom eeprom)
    : chip_(port::ftdi::TraitsOf(kind)),
      board_(board),
      module_(module),
      channel_(channel),
      eeprom_(eeprom.words.empty()
                  ? port::ftdi::EepromImage(kind, channel, port::ftdi::EepromMode::kUart)
                  : std::move(eeprom.words)),
      resetMode_(port::ftdi::ChannelModeOf(kind, channel, [this](uint8_t address) {
        return address < eeprom_.size() ? eeprom_[address] : uint16_t{0xFFFF};
      })) {
  if (eeprom.ft245r) resetMode_ = port::ftdi::EepromMode::kFt245r;
  const uint8_t data = board_.ReadData();
  boardNibble_ = static_cast<uint8_t>(data & 0x0F);
  shownData_ = data;
  if (start == ChipStart::kLeftInBitMode) {
    mode_ = chip_.mode == LineMode::kMpsse ? Mode::kMpsse : Mode::kSyncBitBang;
    lowOutputs_ = port::ftdi::kLowOutputs;
    lowValue_ = port::ftdi::LowPinsForData(data);
    latch_ = lowValue_;  // bit-bang's output register keeps what it drives
    if (mode_ == Mode::kMpsse) {
      highOutputs_ = port::ftdi::kHighOutputs;
      highValue_ = port::ftdi::HighPinsForData(data);
    }
  } else {
    EnterMode(Mode::kSerial, 0);
  }
  DriversChanged();
}

std::vector<uint8_t> FtdiChipEmulator::Control(uint8_t requestType, uint8_t request, uint16_t value,
                                               uint16_t index, uint16_t length) {
  std::vector<uint8_t> data;
  switch (static_cast<FtdiRequest>(request)) {
    case FtdiRequest::kReset:
      if (value != 1) answers_.clear();
      if (value != 2) commands_.clear();
      if (value == 0 && resetLeavesBitMode_) EnterMode(Mode::kSerial, 0);
      break;
    case FtdiRequest::kSetModemControl:
      SetModemControl(value);
      break;
    case FtdiRequest::kSetLatencyTimer:
      latency_ = static_cast<uint8_t>(std::max<uint16_t>(1, value & 0xFF));
      break;
    case FtdiRequest::kGetLatencyTimer:
      data = {latency_};
      break;
    case FtdiRequest::kSetBaudRate:
      // The divisor of the 3 MHz baud generator; bit-bang clocks bytes at
      // sixteen times the baud rate.
      bitBangRate_ = (value & 0x3FFF) == 0 ? 0 : 48000000u / (value & 0x3FFF);
      break;
    case FtdiRequest::kSetBitMode: {
      EndRunOnEepromFight();
      const uint8_t mode = static_cast<uint8_t>(value >> 8);
      const bool mpsse = mode == 0x02 && chip_.mode == LineMode::kMpsse;
      // AN_108: only disabling the MPSSE ends a Wait On I/O; asking for the
      // mode it is in is taken as asking for nothing.
      if (mpsse && mode_ == Mode::kMpsse) break;
      EnterMode(mpsse          ? Mode::kMpsse
                : mode == 0x04 ? Mode::kSyncBitBang
                               : Mode::kSerial,
                static_cast<uint8_t>(value & 0xFF));
      break;
    }
    case FtdiRequest::kReadPins:
      data = {LowLevels()};
      break;
    case FtdiRequest::kReadEeprom: {
      const uint16_t word = index < eeprom_.size() ? eeprom_[index] : uint16_t{0xFFFF};
      data = {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)};
      break;
    }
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

// In UART mode DTR# and RTS# follow the modem control: asserted is low.
void FtdiChipEmulator::SetModemControl(uint16_t value) {
  if (mode_ != Mode::kSerial || resetMode_ != port::ftdi::EepromMode::kUart) return;
  constexpr uint8_t kDtrPin = 1u << 4;
  constexpr uint8_t kRtsPin = 1u << 2;
  const uint8_t mask = static_cast<uint8_t>(value >> 8);
  const uint8_t levels = static_cast<uint8_t>(value);
  if (mask & 1)
    lowValue_ = static_cast<uint8_t>((levels & 1) ? lowValue_ & ~kDtrPin : lowValue_ | kDtrPin);
  if (mask & 2)
    lowValue_ = static_cast<uint8_t>((levels & 2) ? lowValue_ & ~kRtsPin : lowValue_ | kRtsPin);
  DriversChanged();
}

// A mode change drops the commands not yet run. In UART mode the UART's
// outputs drive; MPSSE comes on with every pin an input; bit-bang drives
// `outputs` at the levels of its output register, which keeps the last
// byte written to it.
void FtdiChipEmulator::EnterMode(Mode mode, uint8_t outputs) {
  commands_.clear();
  if (strayAtModeChange_ >= 0) answers_.push_back(static_cast<uint8_t>(strayAtModeChange_));
  strayAtModeChange_ = -1;
  waitingFor_ = -1;
  const Mode before = mode_;
  mode_ = mode;
  mpsseDriven_ = false;
  highPinsChanged_ = false;
  switch (mode) {
    case Mode::kSerial: {
      const UartHighPins& high = UartHighOf(chip_.kind, channel_);
      lowOutputs_ = ResetLowOutputs();
      lowValue_ = lowOutputs_;
      highOutputs_ = high.outputs;
      highValue_ = high.levels;
      break;
    }
    case Mode::kMpsse:
      lowOutputs_ = 0;
      highOutputs_ = 0;
      break;
    case Mode::kSyncBitBang:
      if (before != Mode::kSyncBitBang) lowValue_ = latch_;
      lowOutputs_ = outputs;
      highOutputs_ = 0;
      break;
  }
  DriversChanged();
}

size_t FtdiChipEmulator::BulkOut(std::span<const uint8_t> bytes) {
  EndRunOnEepromFight();
  if (mode_ == Mode::kSerial) return bytes.size();  // out on TXD, nothing we model
  const size_t room = chip_.commandBuffer - std::min(chip_.commandBuffer, commands_.size());
  const size_t taken = std::min(room, bytes.size());
  commands_.insert(commands_.end(), bytes.begin(), bytes.begin() + static_cast<long>(taken));
  RunCommands();
  return taken;
}

// The buffer holds whole packets for the host, two status bytes each.
size_t FtdiChipEmulator::AnswerRoom() const {
  const size_t capacity = chip_.answerBuffer - 2 * (chip_.answerBuffer / chip_.maxPacket);
  return capacity - std::min(capacity, answers_.size());
}

std::vector<uint8_t> FtdiChipEmulator::BulkIn() {
  RunCommands();
  const size_t payload = chip_.maxPacket - 2;
  size_t count = std::min(payload, answers_.size());
  if (answers_.size() < payload && !flush_) {
    // The latency timer ran out: first with what was there before the
    // answers came, nothing.
    ++latencyWaits_;
    if (statusOnlyFirst_) {
      latencyWaitShown_ = !latencyWaitShown_;
      if (latencyWaitShown_) count = 0;
    }
  }
  std::vector<uint8_t> packet(count + 2);
  packet[0] = kModemStatus;
  packet[1] = kLineStatus;
  std::copy_n(answers_.begin(), count, packet.begin() + 2);
  answers_.erase(answers_.begin(), answers_.begin() + static_cast<long>(count));
  if (answers_.empty()) flush_ = false;
  if (count > 0) RunCommands();
  return packet;
}

// Commands run while whole and while the answers they owe have room.
void FtdiChipEmulator::RunCommands() {
  while (!commands_.empty()) {
    if (mode_ == Mode::kSyncBitBang) {
      if (AnswerRoom() == 0) return;
      const uint8_t byte = commands_.front();
      commands_.pop_front();
      BitBangByte(byte);
      continue;
    }
    if (mode_ != Mode::kMpsse) break;
    if (!WaitOnIoDone()) break;
    const std::optional<MpsseCommand> command = MpsseCommandAt(commands_);
    if (!command || command->length > commands_.size() || command->answers > AnswerRoom()) break;
    RunCommand(*command);
    commands_.erase(commands_.begin(), commands_.begin() + static_cast<long>(command->length));
  }
  ShowHighPins();
}

// The encoder sets the nibble just before the other lines: a change of the
// high pins is shown to the board with the low pins' change that runs next,
// as one write of its data register, or once the commands in hand have run.
void FtdiChipEmulator::ShowHighPins() {
  if (!highPinsChanged_) return;
  highPinsChanged_ = false;
  DriversChanged();
}

// AN_108's Wait On I/O High (0x88) and Low (0x89): the MPSSE runs nothing
// after the wait until GPIOL1 shows the level; the answers it made before
// still go to the host. The wait is the command being run, no longer in the
// command buffer, so a purge leaves it waiting: only disabling the MPSSE
// (a bit mode other than MPSSE) ends it.
// Each look (each time the USB moves a packet) samples the pin a number of
// times, as the MPSSE samples it all the while.
bool FtdiChipEmulator::WaitOnIoDone() {
  for (;;) {
    if (waitingFor_ < 0) {
      const std::optional<MpsseCommand> command = MpsseCommandAt(commands_);
      const bool high = command && command->action == MpsseAction::kWaitHigh;
      if (!high && !(command && command->action == MpsseAction::kWaitLow)) return true;
      ShowHighPins();
      commands_.pop_front();
      waitingFor_ = high ? 1 : 0;
    }
    if (!Gpiol1Reached(waitingFor_)) return false;
    waitingFor_ = -1;
  }
}

bool FtdiChipEmulator::Gpiol1Reached(int level) {
  for (int sample = 0; sample < kWaitSamplesPerLook; ++sample) {
    const int pin = (LowLevels() >> port::ftdi::kAcknowledgePin) & 1;
    if (pin == level) return true;
  }
  return false;
}

// The chip samples the pins, then sets the outputs: the answer to a byte
// shows the lines as the byte before it left them.
void FtdiChipEmulator::BitBangByte(uint8_t byte) {
  Answer(LowLevels());
  latch_ = byte;
  lowValue_ = byte;
  DriversChanged();
}

// The command at the head, whole, its answers with room.
void FtdiChipEmulator::RunCommand(const MpsseCommand& command) {
  if (command.action != MpsseAction::kSetLowPins) ShowHighPins();
  switch (command.action) {
    case MpsseAction::kClockData: {
      // Their bytes are taken, reads answer the data-in pin's level in every
      // bit. None of ours sends them.
      const uint8_t level = (LowLevels() & 0x04) ? 0xFF : 0x00;
      for (size_t i = 0; i < command.answers; ++i) Answer(level);
      break;
    }
    case MpsseAction::kSetLowPins:
      lowValue_ = commands_[1];
      lowOutputs_ = commands_[2];
      highPinsChanged_ = false;
      DriversChanged(mpsseDriven_);
      mpsseDriven_ = true;
      break;
    case MpsseAction::kReadLowPins:
      Answer(LowLevels());
      break;
    case MpsseAction::kSetHighPins:
      highValue_ = commands_[1];
      highOutputs_ = commands_[2];
      highPinsChanged_ = true;
      break;
    case MpsseAction::kReadHighPins:
      Answer(HighLevels());
      break;
    case MpsseAction::kSendImmediate:
      flush_ = !answers_.empty();
      break;
    case MpsseAction::kBadCommand:
      Answer(port::ftdi::kBadCommandMark);
      Answer(commands_[0]);
      break;
    case MpsseAction::kWaitHigh:
    case MpsseAction::kWaitLow:
    case MpsseAction::kNothing:
      break;
  }
}

void FtdiChipEmulator::Answer(uint8_t byte) {
  if (strayBeforeNext_ >= 0) answers_.push_back(static_cast<uint8_t>(strayBeforeNext_));
  strayBeforeNext_ = -1;
  answers_.push_back(byte);
}

std::string FtdiChipEmulator::PinName(bool high, int pin) const {
  const bool mpsse = chip_.mode == LineMode::kMpsse;
  std::string name = mpsse ? std::string(1, port::ftdi::ChannelLetter(channel_)) : "";
  name += high ? "CBUS" : "DBUS";
  name += std::to_string(pin);
  const char* function =
      high ? UartHighOf(chip_.kind, channel_).names[pin & 3] : kUartLowNames[pin & 7];
  const bool uart = mode_ == Mode::kSerial && resetMode_ == port::ftdi::EepromMode::kUart;
  if (uart && function[0] != '\0') name += std::string(" (") + function + ")";
  return name;
}

// A FIFO drives its data bus while RD# is low: RD# is on an ACBUS pin (on
// the FT232R's sibling, a pin of its own) that the wiring gives to D0-D3 or
// to nothing, which no one drives out of reset, and the emulator takes it
// as low, the worst case. The fast serial interface drives FSDO and FSCTS,
// pins 2 and 3.
uint8_t FtdiChipEmulator::ResetLowOutputs() const {
  switch (resetMode_) {
    case port::ftdi::EepromMode::kUart:
      return kUartLowOutputs;
    case port::ftdi::EepromMode::kFastSerial:
      return 0x0C;
    case port::ftdi::EepromMode::kFifo245:
    case port::ftdi::EepromMode::kCpuFifo:
    case port::ftdi::EepromMode::kFt1248:
    case port::ftdi::EepromMode::kFt245r:
    case port::ftdi::EepromMode::kOther:
      break;
  }
  return 0xFF;
}

void FtdiChipEmulator::EndRunOnEepromFight() const {
  if (!eepromFight_.empty()) throw RunFailure(eepromFight_);
}

// A pin both sides drive is two outputs fighting: the emulated run ends.
// Out of reset in the interface an EEPROM sets, the fight is there from
// power-up and ends the run when the tool first moves a byte or a mode.
// Otherwise the board sees its data lines' levels when they change, and
// (`everyWrite`) every MPSSE setting of the low pins once they are driven.
void FtdiChipEmulator::DriversChanged(bool everyWrite) {
  const uint8_t lowFight = lowOutputs_ & module_.low;
  const uint8_t highFight = highOutputs_ & module_.high;
  if (lowFight != 0 || highFight != 0) {
    const bool high = lowFight == 0;
    const uint8_t fight = high ? highFight : lowFight;
    const int pin = __builtin_ctz(fight);
    const std::string message = std::string("emulated ") + chip_.name + ": " + PinName(high, pin) +
                                " is driven by the chip and by the module's line wired to it";
    if (mode_ != Mode::kSerial || resetMode_ == port::ftdi::EepromMode::kUart) {
      throw RunFailure(message);
    }
    eepromFight_ = message + " (the chip's EEPROM sets it to another interface than UART)";
  } else {
    eepromFight_.clear();
  }
  const uint8_t low = static_cast<uint8_t>((lowValue_ & lowOutputs_) | (kFloating & ~lowOutputs_));
  const uint8_t nibble =
      chip_.mode == LineMode::kMpsse ? static_cast<uint8_t>(HighLevels() & 0x0F) : boardNibble_;
  const uint8_t data = static_cast<uint8_t>(port::ftdi::DataFromLowPins(low) | nibble);
  if (data == shownData_ && !everyWrite) return;
  board_.WriteData(data);
  shownData_ = data;
}

// Outputs read as driven; the module's pins as its status lines stand;
// the rest float.
uint8_t FtdiChipEmulator::LowLevels() {
  const uint8_t moduleLevels = port::ftdi::LowPinsFromStatus(board_.ReadStatus());
  const uint8_t undriven = static_cast<uint8_t>(~lowOutputs_);
  const uint8_t fromModule = undriven & module_.low;
  return static_cast<uint8_t>((lowValue_ & lowOutputs_) | (moduleLevels & fromModule) |
                              (kFloating & undriven & ~module_.low));
}

uint8_t FtdiChipEmulator::HighLevels() const {
  return static_cast<uint8_t>((highValue_ & highOutputs_) | (kFloating & ~highOutputs_));
}

}  // namespace ombrel::sim
