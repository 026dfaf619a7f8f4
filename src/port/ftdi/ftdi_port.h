// The port backend for an FTDI adapter wired to the board's connector.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "port/ftdi/chip_session.h"
#include "port/ftdi/cycle_encoder.h"
#include "port/ftdi/ftdi_chip.h"
#include "port/ftdi/ftdi_transport.h"
#include "port/ftdi/settling.h"
#include "port/ftdi/transfer_queue.h"
#include "port/port_backend.h"

namespace ombrel::port::ftdi {

// Counts of what crossed the USB, for the bench and for tests.
struct AdapterCounts {
  uint64_t roundTrips = 0;  // waits for answers with nothing more to send
  // Waits for the oldest answers while the stream held windowBytes of them
  // in flight: they cost a round trip only where it is longer than the
  // time the window takes to cross.
  uint64_t windowWaits = 0;
  uint64_t windowBytes = 0;
  uint64_t bytesOut = 0;
  uint64_t bytesIn = 0;  // data bytes, the packets' status bytes not counted
};

// The session with the chip (the open, its sync, the recovery and the chip
// given back) is a ChipSession; this is the stream over it, with the
// transfers in flight (TransferQueue) and the settling (Settling).
// Takes whole runs of bit cycles and streams them: transfers of at most
// kTransferBytes go out while the answers of earlier ones come back, as
// many owed at once as the transport can hold (the chip's answer buffer and
// the reads it keeps posted), at most BytesInFlight() unanswered (two
// round trips of 2 ms at the chip's speed, at least two transfers), and
// each transfer's answers are decoded as they arrive. The host waits a
// round trip only at a run's end. An access outside a run is one round
// trip. A wait that did not see its level stops the stream. The MPSSE
// chips wait in the chip, so nothing after that wait reaches the lines:
// their answers stop, and the chip is recovered, dropping what was sent
// after it. The FT232R polls, so the chip ran on: what is in flight (at
// most BytesInFlight() bytes) is drained.
// The data register is a shadow of what was last written: the lines are
// the chip's outputs, and on the FT232R D0-D3 live in the shadow alone.
// Settling: until the module's answer is measured, each wait reads the
// inputs kProbePolls times; from the read that saw the first rise of the
// acknowledge, every later wait takes twice as many reads; one read where
// the first already saw it. A first rise that the probe did not see is read one round
// trip at a time for up to kSlowestAnswer, and every later wait takes twice
// the reads it needed (at most a quarter of the chip's answer buffer).
// A module that needed a round trip is slow: in bit-bang every later wait
// then ends its transfer and is finished read by read when its reads were
// too few. Until then a transfer owes at most half the chip's answer
// buffer: the probe is written whole before its read, and a chip whose
// buffer is full takes no more commands.
class FtdiPort : public PortBackend {
 public:
  static constexpr int kLeastPolls = 1;
  static constexpr int kProbePolls = 32;
  // Steps a run may hold: about 50 ms of the high-speed chips' stream.
  static constexpr size_t kBatchCapacity = 1 << 18;
  static constexpr size_t kTransferBytes = ChipSession::kUsbTransferBytes;
  static constexpr size_t kBytesInFlight = 64 * 1024;        // FT232H, FT2232H
  static constexpr size_t kBitBangBytesInFlight = 8 * 1024;  // FT232R
  // The longest a first rise may take, as a parallel port's wait allows.
  static constexpr std::chrono::milliseconds kSlowestAnswer{1000};

  // Opens the session with the chip (ChipSession) and takes the lines over
  // at the levels they have. `channel` is 0 for A. Throws RunFailure.
  FtdiPort(std::unique_ptr<FtdiTransport> transport, ChipKind kind, uint32_t base, int channel = 0);

  // Gives the chip back (GiveBack), unless that was done.
  ~FtdiPort() override;
  // Leaves the chip in UART mode, the clock at its pull-up's level first,
  // at once, for a program that closes its logs before the backend goes;
  // nothing is sent after it.
  void GiveBack();
  FtdiPort(const FtdiPort&) = delete;
  FtdiPort& operator=(const FtdiPort&) = delete;

  uint8_t ReadData() override { return data_; }
  void WriteData(uint8_t value) override;
  uint8_t ReadStatus() override;
  uint32_t Base() const override { return base_; }
  std::string Describe() const override { return session_.Describe(); }

  bool Batches() const override { return true; }
  size_t BatchCapacity() const override { return kBatchCapacity; }
  void RunBatch(std::span<const WireOp> ops, std::vector<uint8_t>& samples) override;

  AdapterCounts counts() const;
  int polls() const { return settling_.polls; }
  size_t BytesInFlight() const {
    return session_.chip().mode == LineMode::kMpsse ? kBytesInFlight : kBitBangBytesInFlight;
  }
  // The most answers one transfer of the settling (before the module's
  // answer is measured, and for a slow module) may owe: half the chip's
  // buffer. The stream's window is the transport's AnswersInFlight.
  size_t AnswersPerChunk() const { return session_.chip().answerBuffer / 2; }

 private:
  // The stream's own figures; the session counts the bytes.
  struct StreamCounts {
    uint64_t runEnds = 0;  // the waits for a run's last answers
    uint64_t windowWaits = 0;
    uint64_t windowBytes = 0;
  };

  size_t TakeWrites(std::span<const WireOp> ops, int polls);
  // The longest prefix of `ops` whose answers fit the chip's buffer.
  size_t ChunkLength(std::span<const WireOp> ops, int polls) const;
  void RunChunk(std::span<const WireOp> chunk, size_t offset, int polls,
                std::vector<uint8_t>& samples);
  bool MeasureSlowRise();
  int FinishWait(int level);
  void Stream(std::span<const WireOp> ops, size_t offset, int polls, std::vector<uint8_t>& samples);
  // The longest prefix of `ops` that fits one transfer of the stream.
  size_t SegmentLength(std::span<const WireOp> ops, int polls, size_t window) const;
  void ReceiveOldest(std::span<const WireOp> ops, size_t offset, int polls,
                     std::vector<uint8_t>& samples);
  // Takes the answers still owed when a wait failed, so that the next
  // exchange starts in step; false when they did not come.
  bool Drain();
  size_t BlockedWait(std::span<const WireOp> segment, const RunAnswers& seen);
  // The chip's answers stopped: gives up the stream and recovers the chip
  // (ChipSession::Recover), the lines at the nibble.
  void Recover();
  [[noreturn]] void Stop(size_t op, int level) const;

  ChipSession session_;
  CycleEncoder encoder_;
  uint32_t base_;
  uint8_t data_;   // the data register as last written
  uint8_t lines_;  // the data-register value the output pins carry
  Settling settling_;
  std::vector<uint8_t> bytes_;
  std::vector<uint8_t> answers_;
  TransferQueue inFlight_;
  StreamCounts streamCounts_;
};

}  // namespace ombrel::port::ftdi
