// The adapter backend's transport for ombrel-sim: the emulated chip, with
// the simulated board behind it, where libftdi's USB transfers would be.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>

#include "port/ftdi/ftdi_transport.h"
#include "sim/ftdi_chip_emulator.h"
#include "sim/simulated_port.h"

namespace ombrel::sim {

// Counts of the USB traffic, kept for the bench.
struct UsbTraffic {
  uint64_t outTransfers = 0;
  // Bulk-in transfers as libftdi asks for them: one ends at a packet that is
  // not full, or when it holds the transfer size.
  uint64_t inTransfers = 0;
  uint64_t inPackets = 0;
  uint64_t outBytes = 0;
  uint64_t inBytes = 0;  // the packets' status bytes included
  uint64_t controlRequests = 0;
};

// Moves bytes as libftdi does: writes in transfers of at most the out size,
// reads packet by packet, taking the two status bytes off each. The stream
// is the Linux transport's: while bytes go out, a posted read takes every
// full packet (and one that Send Immediate let go) as the chip offers it. Each
// transfer is a line of `usbLog` when it is open:
//   "ctrl 40 0b 020f 0001" (bmRequestType, bRequest, wValue, wIndex),
//   "out 80 0f ff 83 87", "in 32 60 3f".
class EmulatedFtdiTransport : public port::ftdi::FtdiTransport {
 public:
  // Takes the board; `usbLog` may be null. Opens the channel as libftdi's
  // open does: the SIO reset and 9600 baud, which the chip takes as
  // `sioResetLeavesBitMode` says (FtdiChipEmulator::SioResetLeavesBitMode).
  EmulatedFtdiTransport(port::ftdi::ChipKind kind, std::unique_ptr<port::PortBackend> board,
                        std::FILE* usbLog, ChipStart start = ChipStart::kLeftInBitMode,
                        ChipEeprom eeprom = {}, bool sioResetLeavesBitMode = false);

  void Write(std::span<const uint8_t> bytes) override;
  void Read(std::span<uint8_t> into) override;
  void Send(std::span<const uint8_t> bytes, size_t answers) override;
  size_t Receive(std::span<uint8_t> into, std::chrono::milliseconds timeout) override;
  size_t AnswersInFlight(size_t chipBuffer) const override;
  void Abandon() override {
    unsent_.clear();
    unread_.clear();
  }
  size_t ReadAvailable(std::span<uint8_t> into) override;
  void SetBitMode(uint8_t outputs, port::ftdi::BitMode mode) override;
  uint16_t ReadEepromWord(uint8_t address) override;
  uint8_t ReadPins() override;
  void SetLatencyTimer(uint8_t milliseconds) override;
  void SetUsbParameters(uint32_t inBytes, uint32_t outBytes) override;
  void SetBitBangRate(int baud) override;
  void Purge() override;
  std::string Describe() const override;

  const UsbTraffic& traffic() const { return traffic_; }
  FtdiChipEmulator& chip() { return chip_; }

 private:
  // `index` is the interface's, but for the EEPROM's address.
  std::vector<uint8_t> Control(uint8_t requestType, FtdiRequest request, uint16_t value,
                               uint16_t length = 0, uint16_t index = kInterfaceA);
  static constexpr uint16_t kInterfaceA = 1;
  void LogBytes(const char* direction, std::span<const uint8_t> bytes);

  // A transfer each way takes a USB frame of the board's time.
  void FramePasses();

  port::ftdi::ChipKind kind_;
  std::unique_ptr<port::PortBackend> board_;
  SimulatedPort* simulated_;  // the board, when it is the simulated one
  FtdiChipEmulator chip_;
  std::FILE* usbLog_;
  // Takes one packet from the chip, counting the transfer it belongs to.
  std::vector<uint8_t> TakePacket();
  // Moves what Send queued to the chip while it takes it.
  void Pump();

  uint32_t outSize_ = 4096;
  uint32_t inSize_ = 4096;
  size_t inTransferBytes_ = 0;  // of the bulk-in transfer under way; 0 when none is
  std::deque<uint8_t> unsent_;  // sent by the host, not yet taken by the chip
  std::deque<uint8_t> unread_;
  UsbTraffic traffic_;
};

// The serial number every emulated adapter reports.
inline constexpr const char* kEmulatedSerial = "OMBSIM01";

}  // namespace ombrel::sim
