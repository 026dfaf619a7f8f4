// The adapter backend's transport for ombrel-sim: the emulated chip.
#include "sim/emulated_ftdi_transport.h"

#include <algorithm>

#include "common/run_failure.h"

namespace ombrel::sim {
namespace {

constexpr uint8_t kVendorOut = 0x40;
constexpr uint8_t kVendorIn = 0xC0;
constexpr uint16_t kInterfaceA = 1;
// Packets with no data before a read gives up: a second at the chip's
// shortest latency, as libftdi's read would time out.
constexpr int kEmptyPacketsBeforeGivingUp = 1000;

}  // namespace

EmulatedFtdiTransport::EmulatedFtdiTransport(port::ftdi::ChipKind kind,
                                             std::unique_ptr<port::PortBackend> board,
                                             std::FILE* usbLog)
    : kind_(kind), board_(std::move(board)), chip_(kind, *board_), usbLog_(usbLog) {}

std::vector<uint8_t> EmulatedFtdiTransport::Control(uint8_t requestType, FtdiRequest request,
                                                    uint16_t value, uint16_t length) {
  ++traffic_.controlRequests;
  if (usbLog_ != nullptr) {
    std::fprintf(usbLog_, "ctrl %02x %02x %04x %04x\n", requestType, static_cast<unsigned>(request),
                 value, kInterfaceA);
  }
  return chip_.Control(requestType, static_cast<uint8_t>(request), value, kInterfaceA, length);
}

void EmulatedFtdiTransport::LogBytes(const char* direction, std::span<const uint8_t> bytes) {
  if (usbLog_ == nullptr) return;
  std::fputs(direction, usbLog_);
  for (const uint8_t byte : bytes) std::fprintf(usbLog_, " %02x", byte);
  std::fputc('\n', usbLog_);
}

void EmulatedFtdiTransport::Write(std::span<const uint8_t> bytes) {
  Send(bytes, 0);
}

// Each transfer reaches the chip packet by packet, and the posted read takes
// what the chip lets go in between, so its answer buffer never overflows.
void EmulatedFtdiTransport::Send(std::span<const uint8_t> bytes, size_t /*answers*/) {
  while (!bytes.empty()) {
    const std::span<const uint8_t> transfer = bytes.first(std::min<size_t>(bytes.size(), outSize_));
    LogBytes("out", transfer);
    ++traffic_.outTransfers;
    traffic_.outBytes += transfer.size();
    for (size_t at = 0; at < transfer.size(); at += chip_.maxPacket()) {
      chip_.BulkOut(transfer.subspan(at, std::min(chip_.maxPacket(), transfer.size() - at)));
      while (chip_.PacketReady()) {
        const std::vector<uint8_t> packet = TakePacket();
        unread_.insert(unread_.end(), packet.begin() + 2, packet.end());
      }
    }
    bytes = bytes.subspan(transfer.size());
  }
}

// A packet of the status bytes alone is one latency period of the chip's
// shortest latency timer: `timeout` of them and the wait is over.
size_t EmulatedFtdiTransport::Receive(std::span<uint8_t> into, std::chrono::milliseconds timeout) {
  int64_t emptyPackets = 0;
  while (unread_.size() < into.size() && emptyPackets < timeout.count()) {
    const std::vector<uint8_t> packet = TakePacket();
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
  std::vector<uint8_t> packet = chip_.BulkIn();
  LogBytes("in", packet);
  if (inTransferBytes_ == 0) ++traffic_.inTransfers;
  inTransferBytes_ += packet.size();
  if (packet.size() < chip_.maxPacket() || inTransferBytes_ >= inSize_) inTransferBytes_ = 0;
  ++traffic_.inPackets;
  traffic_.inBytes += packet.size();
  return packet;
}

void EmulatedFtdiTransport::SetBitMode(uint8_t outputs, port::ftdi::BitMode mode) {
  Control(kVendorOut, FtdiRequest::kSetBitMode,
          static_cast<uint16_t>(static_cast<uint16_t>(mode) << 8 | outputs));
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

void EmulatedFtdiTransport::SetBaudRate(int baud) {
  // The divisor as the chip takes it; the emulated chip ignores the rate.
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
