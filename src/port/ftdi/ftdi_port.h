// The port backend for an FTDI adapter wired to the board's connector.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "port/ftdi/cycle_encoder.h"
#include "port/ftdi/ftdi_chip.h"
#include "port/ftdi/ftdi_transport.h"
#include "port/port_backend.h"

namespace ombrel::port::ftdi {

// Counts of what crossed the USB, for the bench and for tests.
struct AdapterCounts {
  uint64_t roundTrips = 0;  // sends whose answer was waited for
  uint64_t bytesOut = 0;
  uint64_t bytesIn = 0;  // data bytes, the packets' status bytes not counted
};

// Takes whole runs of bit cycles and sends each as few USB transfers as the
// chip's answer buffer allows; an access outside a run is one round trip.
// The data register is a shadow of what was last written: the lines are
// the chip's outputs, and on the FT232R D0-D3 live in the shadow alone.
// Settling: until the module's answer is measured, each wait reads the
// inputs kProbePolls times; from the read that saw the first rise of the
// acknowledge, every later wait takes twice as many reads, at least
// kLeastPolls. A first rise that the probe did not see is read one round
// trip at a time for up to kSlowestAnswer; every later wait takes twice
// the reads it needed (at most a quarter of the chip's answer buffer), ends
// its transfer, and is finished the same way when its reads were too few.
// A transfer never owes more answers than half the chip's answer buffer:
// the write of a whole transfer comes before its read, and a chip whose
// buffer is full takes no more commands.
class FtdiPort : public PortBackend {
 public:
  static constexpr int kLeastPolls = 2;
  static constexpr int kProbePolls = 32;
  static constexpr size_t kBatchCapacity = 4096;
  // The longest a first rise may take, as a parallel port's wait allows.
  static constexpr std::chrono::milliseconds kSlowestAnswer{1000};

  // Sets the chip up (bit mode, latency timer, the lines at the levels they
  // already have) and takes the lines over. Throws RunFailure.
  FtdiPort(std::unique_ptr<FtdiTransport> transport, ChipKind kind, uint32_t base);

  uint8_t ReadData() override { return data_; }
  void WriteData(uint8_t value) override;
  uint8_t ReadStatus() override;
  uint32_t Base() const override { return base_; }
  std::string Describe() const override { return transport_->Describe(); }

  bool Batches() const override { return true; }
  size_t BatchCapacity() const override { return kBatchCapacity; }
  void RunBatch(std::span<const WireOp> ops, std::vector<uint8_t>& samples) override;

  const AdapterCounts& counts() const { return counts_; }
  int polls() const { return polls_; }
  // The most answers one transfer may owe.
  size_t AnswersInFlight() const { return chip_.answerBuffer / 2; }

 private:
  void StartMpsse();
  void StartBitBang();
  bool AnswersBadCommand();
  // Sends `bytes_` and reads `answers` bytes back into answers_.
  void Exchange(size_t answers);
  // The longest prefix of `ops` whose answers fit the chip's buffer.
  size_t ChunkLength(std::span<const WireOp> ops, int polls) const;
  void RunChunk(std::span<const WireOp> chunk, size_t offset, int polls,
                std::vector<uint8_t>& samples);
  bool MeasureSlowRise();
  int FinishWait(int level);
  [[noreturn]] void Stop(size_t op, int level) const;

  std::unique_ptr<FtdiTransport> transport_;
  const ChipTraits& chip_;
  CycleEncoder encoder_;
  uint32_t base_;
  uint8_t data_ = 0;   // the data register as last written
  uint8_t lines_ = 0;  // the data-register value the output pins carry
  int polls_ = 0;      // reads per wait; 0 until the module's answer is measured
  bool slow_ = false;  // the module needed more than a transfer's reads
  std::vector<uint8_t> bytes_;
  std::vector<uint8_t> answers_;
  AdapterCounts counts_;
};

}  // namespace ombrel::port::ftdi
