// An FTDI chip as the USB host sees it, with the board behind its pins.
//
// For ombrel-sim and the tests, and for a program that presents the chip as
// a real USB device (a FunctionFS gadget): hand it the bytes of each bulk-out
// transfer (BulkOut), ask it for each bulk-in packet (BulkIn: the chip's two
// status bytes, then up to maxPacket() - 2 data bytes), and pass it FTDI's
// vendor control requests (Control; bmRequestType 0x40 or 0xC0, wIndex the
// interface). One emulator is one channel: an FT2232H gadget makes one per
// interface. The board is any port backend: its data register takes the
// output pins, its status register drives the input pins, through the
// wiring of port/ftdi/ftdi_wiring.h. BulkIn does not wait: a gadget that
// gets a packet of the status bytes alone (or one that is not full while
// latencyWaits() grew) should hold it back latencyTimer() milliseconds, as
// the chip does; the emulator itself keeps no clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "port/ftdi/ftdi_chip.h"
#include "port/port_backend.h"

namespace ombrel::sim {

// FTDI's vendor requests (bRequest).
enum class FtdiRequest : uint8_t {
  kReset = 0x00,  // wValue 0: reset, 1: purge the answers, 2: purge the commands
  kSetModemControl = 0x01,
  kSetFlowControl = 0x02,
  kSetBaudRate = 0x03,
  kSetData = 0x04,
  kPollModemStatus = 0x05,
  kSetLatencyTimer = 0x09,
  kGetLatencyTimer = 0x0A,
  kSetBitMode = 0x0B,  // wValue: mode << 8 | outputs
  kReadPins = 0x0C,
};

class FtdiChipEmulator {
 public:
  FtdiChipEmulator(port::ftdi::ChipKind kind, port::PortBackend& board);

  // The data stage of an IN request (`length` bytes at most), or nothing.
  std::vector<uint8_t> Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                               uint16_t length);
  void BulkOut(std::span<const uint8_t> bytes);
  // The next packet. A full one as soon as the chip holds enough, what it
  // holds after Send Immediate, and otherwise what it holds when the
  // latency timer runs out, which may be only the status bytes.
  std::vector<uint8_t> BulkIn();

  size_t maxPacket() const { return chip_.maxPacket; }
  // Whether the chip would send a packet now, without the latency timer:
  // a full one, or what Send Immediate let go.
  bool PacketReady() const {
    return answers_.size() >= chip_.maxPacket - 2 || (flush_ && !answers_.empty());
  }
  uint8_t latencyTimer() const { return latency_; }
  // Packets that waited for the latency timer.
  uint64_t latencyWaits() const { return latencyWaits_; }

 private:
  enum class Mode { kSerial, kMpsse, kSyncBitBang };

  void RunMpsse();
  // The length of the command at the head of the queue, 0 while incomplete.
  size_t CommandLength() const;
  void RunCommand();
  void BitBangByte(uint8_t byte);
  void SetLowPins(uint8_t value, uint8_t outputs);
  uint8_t ReadLowPins();
  uint8_t ReadHighPins();
  uint8_t BoardLevels();
  void Answer(uint8_t byte) { answers_.push_back(byte); }

  const port::ftdi::ChipTraits& chip_;
  port::PortBackend& board_;
  Mode mode_ = Mode::kSerial;
  uint8_t outputs_ = 0;   // direction of the low pins: 1 drives
  uint8_t pins_ = 0;      // the levels driven
  int boardLevels_ = -1;  // the board's data lines before the chip drove them
  uint8_t lastBoardData_ = 0;
  bool boardDriven_ = false;
  uint8_t latency_ = 16;
  bool flush_ = false;
  uint64_t latencyWaits_ = 0;
  std::deque<uint8_t> commands_;
  std::deque<uint8_t> answers_;
};

}  // namespace ombrel::sim
