// The adapter's session with one channel of an FTDI chip: the EEPROM's
// check, the open into the line mode and its sync, the recovery of a chip
// held in a wait, and the chip given back in UART mode at the end. It alone
// holds the transport; every byte that crosses it is counted here.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "port/ftdi/cycle_encoder.h"
#include "port/ftdi/ftdi_chip.h"
#include "port/ftdi/ftdi_transport.h"

namespace ombrel::port::ftdi {

// What crossed the USB, the packets' status bytes not counted.
struct ChipTraffic {
  uint64_t exchanges = 0;  // round trips of commands and their answers
  uint64_t bytesOut = 0;
  uint64_t bytesIn = 0;
};

class ChipSession {
 public:
  // Bulk transfers are set to this size each way.
  static constexpr uint32_t kUsbTransferBytes = 4096;

  // Reads the EEPROM and refuses a channel it sets to a mode that drives
  // the module's lines; then sets the chip up (bit mode, latency timer, the
  // lines at the levels they already have) and takes the lines over.
  // `channel` is 0 for A. Throws RunFailure.
  ChipSession(std::unique_ptr<FtdiTransport> transport, ChipKind kind, int channel);
  ChipSession(const ChipSession&) = delete;
  ChipSession& operator=(const ChipSession&) = delete;

  const ChipTraits& chip() const { return chip_; }
  // The data-register value the lines carried when they were taken over.
  uint8_t linesAtOpen() const { return linesAtOpen_; }
  const ChipTraffic& traffic() const { return traffic_; }
  std::string Describe() const { return transport_->Describe(); }

  // One round trip: sends `commands` and waits for the `answers` bytes they
  // owe, which the returned view holds until the next call.
  std::span<const uint8_t> Exchange(std::span<const uint8_t> commands, size_t answers);
  // The stream's side of the transport (FtdiTransport), counted.
  void Send(std::span<const uint8_t> commands, size_t answers);
  size_t Receive(std::span<uint8_t> into, std::chrono::milliseconds timeout);
  size_t AnswersInFlight() const { return transport_->AnswersInFlight(chip_.answerBuffer); }
  uint8_t ReadPins() { return transport_->ReadPins(); }

  // The chip's answers stopped: its MPSSE waits for a level that never
  // came. Drops what the chip and the driver hold and starts the MPSSE
  // again, the lines at `nibble`; true where it did (the FT232R polls, so
  // nothing held it and its lines stay as they are).
  bool Recover(uint8_t nibble);
  // Leaves the chip in UART mode, where no byte a serial driver or a
  // program sends to it can move a line the module clocks on; `lines` is
  // what they carry now, `mayBeHeld` that a stream was under way, so the
  // chip may wait for a level first. Once only; never throws.
  void GiveBack(uint8_t lines, bool mayBeHeld) noexcept;
  bool givenBack() const { return givenBack_; }

 private:
  void RefuseEepromModes(int channel);
  void StartMpsse();
  void StartBitBang();
  // Disables the MPSSE, which ends a Wait On I/O, and enables it again.
  void RestartMpsse();
  bool AnswersBadCommand();
  void SyncMpsse();
  void SyncAfterPurge();
  [[noreturn]] void RefuseOutOfStep(uint8_t command) const;
  // MPSSE: every line at `data`'s level, value and direction in one go.
  void DriveLines(uint8_t data);
  void Park(uint8_t nibble);

  std::unique_ptr<FtdiTransport> transport_;
  const ChipTraits& chip_;
  CycleEncoder encoder_;
  uint8_t linesAtOpen_ = 0;
  bool givenBack_ = false;
  ChipTraffic traffic_;
  std::vector<uint8_t> answers_;
};

}  // namespace ombrel::port::ftdi
