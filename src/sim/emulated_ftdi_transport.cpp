// The adapter backend's transport for ombrel-sim: the emulated chip.
#include "sim/emulated_ftdi_transport.h"

#include <algorithm>

#include "common/run_failure.h"

namespace ombrel::sim {
namespace {

constexpr uint8_t kVendorOut = 0x40;
constexpr uint8_t kVendorIn = 0xC0;
// Packets with no data before a read gives up: a second at the chip's
// shortest latency, as libftdi's read would time out.
constexpr int kEmptyPacketsBeforeGivingUp = 1000;
// Status packets of a few latency periods: what a short wait for answers
// that may never come takes.
constexpr int kPacketsOfAShortWait = 4;

}  // namespace

EmulatedFtdiTransport::EmulatedFtdiTransport(port::ftdi::ChipKind kind,
                                             std::unique_ptr<port::PortBackend> board,
                                             std::FILE* usbLog, ChipStart start, ChipEeprom eeprom,
                                             bool sioResetLeavesBitMode)
    : kind_(kind),
      board_(std::move(board)),
      simulated_(dynamic_cast<SimulatedPort*>(board_.get())),
      chip_(kind, *board_, start, {}, 0, std::move(eeprom)),
      usbLog_(usbLog) {
  chip_.SioResetLeavesBitMode(sioResetLeavesBitMode);
  // libftdi 1.5's ftdi_usb_open_dev: SIO_RESET_SIO, then 9600 baud, whose
  // divisor it encodes per chip (the H chips' 120 MHz clock, channel A's
  // index in wIndex; the FT232R's 48 MHz with a fraction of 4/8).
  Control(kVendorOut, FtdiRequest::kReset, 0);
  const bool high = port::ftdi::TraitsOf(kind).mode == port::ftdi::LineMode::kMpsse;
  Control(kVendorOut, FtdiRequest::kSetBaudRate, high ? 0x04E2 : 0x4138, 0, high ? 0x0201 : 0x0000);
}

// 125 us microframes at high speed (512-byte packets), 1 ms frames at full.
void EmulatedFtdiTransport::FramePasses() {
  if (simulated_ == nullptr) return;
  simulated_->Elapse(port::ftdi::TraitsOf(kind_).maxPacket == 512 ? 125000 : 1000000);
}

std::vector<uint8_t> EmulatedFtdiTransport::Control(uint8_t requestType, FtdiRequest request,
                                                    uint16_t value, uint16_t length,
                                                    uint16_t index) {
  ++traffic_.controlRequests;
  if (usbLog_ != nullptr) {
    std::fprintf(usbLog_, "ctrl %02x %02x %04x %04x\n", requestType, static_cast<unsigned>(request),
                 value, index);
  }
  return chip_.Control(requestType, static_cast<uint8_t>(request), value, index, length);
}

void EmulatedFtdiTransport::LogBytes(const char* direction, std::span<const uint8_t> bytes) {
  if (usbLog_ == nullptr) return;
  std::fputs(direction, usbLog_);
  for (const uint8_t byte : bytes) std::fprintf(usbLog_, " %02x", byte);
  std::fputc('\n', usbLog_);
}

void EmulatedFtdiTransport::Write(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::span<const uint8_t> transfer = bytes.first(std::min<size_t>(bytes.size(), outSize_));
    LogBytes("out", transfer);
    ++traffic_.outTransfers;
    traffic_.outBytes += transfer.size();
    FramePasses();
    std::span<const uint8_t> left = transfer;
    while (!left.empty()) {
      const size_t taken = chip_.BulkOut(left);
      if (taken == 0) {
        // Nobody reads while the transfer is written: a full chip stays full.
        throw RunFailure("cannot write to " + Describe() +
                         ": the chip took no more commands within a second (its answer buffer "
                         "is full)");
      }
      left = left.subspan(taken);
    }
    bytes = bytes.subspan(transfer.size());
  }
}

// Each transfer waits its turn behind the ones before it and reaches the
// chip as the chip takes it; the posted read takes what the chip lets go in
// between, so the stream goes on while the chip's buffers are small.
void EmulatedFtdiTransport::Send(std::span<const uint8_t> bytes, size_t /*answers*/) {
  while (!bytes.empty()) {
    const std::span<const uint8_t> transfer = bytes.first(std::min<size_t>(bytes.size(), outSize_));
    LogBytes("out", transfer);
    ++traffic_.outTransfers;
    traffic_.outBytes += transfer.size();
    FramePasses();
    unsent_.insert(unsent_.end(), transfer.begin(), transfer.end());
    bytes = bytes.subspan(transfer.size());
  }
  Pump();
}

// Packet by packet, as the USB moves them, until the chip takes no more.
void EmulatedFtdiTransport::Pump() {
  std::vector<uint8_t> packet;
  for (;;) {
    while (chip_.PacketReady()) {
      const std::vector<uint8_t> in = TakePacket();
      unread_.insert(unread_.end(), in.begin() + 2, in.end());
    }
    if (unsent_.empty()) return;
    packet.assign(unsent_.begin(),
                  unsent_.begin() + static_cast<long>(std::min(unsent_.size(), chip_.maxPacket())));
    const size_t taken = chip_.BulkOut(packet);
    if (taken == 0 && !chip_.PacketReady()) return;
    unsent_.erase(unsent_.begin(), unsent_.begin() + static_cast<long>(taken));
  }
}

// A packet of the status bytes alone is one latency period of the chip's
// shortest latency timer: `timeout` of them and the wait is over.
size_t EmulatedFtdiTransport::Receive(std::span<uint8_t> into, std::chrono::milliseconds timeout) {
  int64_t emptyPackets = 0;
  Pump();
  while (unread_.size() < into.size() && emptyPackets < timeout.count()) {
    const std::vector<uint8_t> packet = TakePacket();
    Pump();
    if (packet.size() <= 2) ++emptyPackets;
    unread_.insert(unread_.end(), packet.begin() + 2, packet.end());
  }
  const size_t got = std::min(unread_.size(), into.size());
  std::copy_n(unread_.begin(), got, into.begin());
  unread_.erase(unread_.begin(), unread_.begin() + static_cast<long>(got));
  return got;
}

void EmulatedFtdiTransport::Read(std::span<uint8_t> into) {
  const size_t got = Receive(into, std::chrono::milliseconds(kEmptyPacketsBeforeGivingUp));
  if (got < into.size()) {
    throw RunFailure(Describe() + " sent " + std::to_string(got) + " of the " +
                     std::to_string(into.size()) + " bytes it owed within a second");
  }
}

size_t EmulatedFtdiTransport::AnswersInFlight(size_t chipBuffer) const {
  return chipBuffer + port::ftdi::kPostedAnswerBytes;
}

std::vector<uint8_t> EmulatedFtdiTransport::TakePacket() {
  FramePasses();
  std::vector<uint8_t> packet = chip_.BulkIn();
  LogBytes("in", packet);
  if (inTransferBytes_ == 0) ++traffic_.inTransfers;
  inTransferBytes_ += packet.size();
  if (packet.size() < chip_.maxPacket() || inTransferBytes_ >= inSize_) inTransferBytes_ = 0;
  ++traffic_.inPackets;
  traffic_.inBytes += packet.size();
  return packet;
}

size_t EmulatedFtdiTransport::ReadAvailable(std::span<uint8_t> into) {
  for (int packet = 0; packet < kPacketsOfAShortWait && unread_.size() < into.size(); ++packet) {
    const std::vector<uint8_t> bytes = TakePacket();
    unread_.insert(unread_.end(), bytes.begin() + 2, bytes.end());
  }
  const size_t got = std::min(unread_.size(), into.size());
  std::copy_n(unread_.begin(), got, into.begin());
  unread_.erase(unread_.begin(), unread_.begin() + static_cast<long>(got));
  return got;
}

void EmulatedFtdiTransport::SetBitMode(uint8_t outputs, port::ftdi::BitMode mode) {
  Control(kVendorOut, FtdiRequest::kSetBitMode,
          static_cast<uint16_t>(static_cast<uint16_t>(mode) << 8 | outputs));
}

// As libftdi asks: wValue 0, wIndex the word's address, two bytes, low first.
uint16_t EmulatedFtdiTransport::ReadEepromWord(uint8_t address) {
  const std::vector<uint8_t> word = Control(kVendorIn, FtdiRequest::kReadEeprom, 0, 2, address);
  return word.size() < 2 ? uint16_t{0xFFFF} : static_cast<uint16_t>(word[0] | word[1] << 8);
}

uint8_t EmulatedFtdiTransport::ReadPins() {
  const std::vector<uint8_t> pins = Control(kVendorIn, FtdiRequest::kReadPins, 0, 1);
  return pins.empty() ? 0 : pins[0];
}

void EmulatedFtdiTransport::SetLatencyTimer(uint8_t milliseconds) {
  Control(kVendorOut, FtdiRequest::kSetLatencyTimer, milliseconds);
}

void EmulatedFtdiTransport::SetUsbParameters(uint32_t inBytes, uint32_t outBytes) {
  inSize_ = std::max<uint32_t>(inBytes, 1);
  outSize_ = std::max<uint32_t>(outBytes, 1);
}

void EmulatedFtdiTransport::SetBitBangRate(int baud) {
  // The divisor as the chip takes it, from the 3 MHz of its baud generator.
  Control(kVendorOut, FtdiRequest::kSetBaudRate, static_cast<uint16_t>(3000000 / baud));
}

void EmulatedFtdiTransport::Purge() {
  Control(kVendorOut, FtdiRequest::kReset, 1);
  Control(kVendorOut, FtdiRequest::kReset, 2);
  unread_.clear();
}

std::string EmulatedFtdiTransport::Describe() const {
  return port::ftdi::AdapterName(kind_, kEmulatedSerial, 0, "emulated");
}

}  // namespace ombrel::sim
