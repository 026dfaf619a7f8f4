// The five memory access frames that move one word each, and runs of next-word frames.
#include "link/memory_frames.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "common/run_failure.h"
#include "link/module_geometry.h"
#include "link/port_bits.h"
#include "link/wire.h"

namespace ombrel::link {
namespace {

constexpr int kWriteDirection = 1;
constexpr int kReadDirection = 0;
// The widest word a PnP byte can report: room for a read frame's samples
// even where no command would send one.
constexpr int kMostSamples = 64;

// The bit numbers as masks, and the geometry, read once per frame into
// registers: no shift by a variable count in the loops.
struct FrameShape {
  uint32_t dataOutMask = 1u << dataOutBit;
  uint32_t dataInMask = 1u << dataInBit;
  int dataWidth = moduleGeometry.dataWidth;
  int addressWidth = moduleGeometry.addressWidth;

  // Bit 0 of `bits` on the data-out line.
  int DataOut(uint32_t bits) const { return static_cast<int>((0u - (bits & 1)) & dataOutMask); }
  // The data-in line of a status sample at bit 7.
  uint32_t SampleAtTop(uint8_t status) const { return (status & dataInMask) ? 0x80u : 0u; }
  // A read frame samples once after its request, and once per further bit.
  size_t SamplesPerWord() const { return dataWidth > 1 ? static_cast<size_t>(dataWidth) : 1; }
};

// The frames are templates over the two sides of a wire (Wire::Drive):
// `Steps` is a batching Wire or a parallel port's PortSteps.
template <class Steps>
uint8_t ReadNibble(Steps& wire) {
  return wire.ReadData() & kNibbleMask;
}

// Direction bit, then address bits 0 .. addressWidth - 2 on plain clocks.
// Returns the data-out part of the remaining address bit, which goes on the
// execute clock (bit 0 when addressWidth is 0).
template <class Steps>
int SendDirectionAndAddress(Steps& wire, const FrameShape& shape, uint8_t nibble, int direction,
                            int32_t address) {
  wire.Clock(nibble + shape.DataOut(static_cast<uint32_t>(direction)));
  uint32_t remaining = static_cast<uint32_t>(address);
  for (int i = 1; i < shape.addressWidth; ++i) {
    wire.Clock(nibble + shape.DataOut(remaining));
    remaining >>= 1;
  }
  return shape.DataOut(remaining);
}

// Sample 0 after the clock just sent, then one shift clock and sample per
// further bit, into `statuses` (SamplesPerWord of them).
template <class Steps>
[[gnu::always_inline]] inline void ReceiveSamples(Steps& wire, const FrameShape& shape,
                                                  int shiftClock, uint8_t* statuses) {
  wire.Sample(statuses[0]);
  for (int i = 1; i < shape.dataWidth; ++i) {
    wire.Clock(shiftClock);
    wire.Sample(statuses[i]);
  }
}

// Each sample's data-in bit enters at bit 7 of an 8-bit value that shifts
// right first, so the first sample ends lowest.
[[gnu::always_inline]] inline int32_t WordOfSamples(const FrameShape& shape,
                                                    const uint8_t* statuses) {
  const int width = shape.dataWidth;
  if (width <= 0) return 0;
  uint32_t word = shape.SampleAtTop(statuses[0]);
  for (int i = 1; i < width; ++i) {
    // Stays within 8 bits: half of at most 0xff, plus at most 0x80.
    word = (word >> 1) + shape.SampleAtTop(statuses[i]);
  }
  // A narrow word fills the top bits; hand it back in the low ones.
  if (width < kWidestWord) word >>= (kWidestWord - width);
  return static_cast<int32_t>(word);
}

template <class Steps>
void SendReadNext(Steps& wire, const FrameShape& shape, uint8_t* statuses) {
  wire.MarkNextOperation("ReadNextWord");
  const uint8_t nibble = ReadNibble(wire);
  wire.Clock(nibble + kExecuteFlag);
  ReceiveSamples(wire, shape, nibble + kShiftFlag, statuses);
  wire.Finish(nibble);
}

template <class Steps>
void SendWriteNext(Steps& wire, const FrameShape& shape, int32_t value) {
  wire.MarkNextOperation("WriteNextWord");
  const uint8_t nibble = ReadNibble(wire);
  uint32_t remaining = static_cast<uint32_t>(value);
  for (int i = 1; i < shape.dataWidth; ++i) {
    wire.Clock(nibble + shape.DataOut(remaining) + kShiftFlag);
    remaining >>= 1;
  }
  wire.Clock(nibble + shape.DataOut(remaining) + kExecuteFlag);
  wire.Finish(nibble);
}

template <class Steps>
void SendClearNext(Steps& wire) {
  wire.MarkNextOperation("ClearNextWord");
  const uint8_t nibble = ReadNibble(wire);
  wire.Clock(nibble + kExecuteFlag);
  wire.Finish(nibble);
}

template <class Steps>
void SendReadAt(Steps& wire, const FrameShape& shape, int32_t address, uint8_t* statuses) {
  wire.MarkOperationAt("ReadWordAt", address);
  const uint8_t nibble = ReadNibble(wire);
  const int lastBit = SendDirectionAndAddress(wire, shape, nibble, kReadDirection, address);
  wire.Clock(nibble + lastBit + kExecuteFlag);
  ReceiveSamples(wire, shape, nibble + lastBit + kShiftFlag, statuses);
  wire.Finish(nibble);
}

template <class Steps>
void SendWriteAt(Steps& wire, const FrameShape& shape, int32_t address, int32_t value) {
  wire.MarkOperationAt("WriteWordAt", address);
  const uint8_t nibble = ReadNibble(wire);
  uint32_t remaining = static_cast<uint32_t>(value);
  for (int i = 0; i < shape.dataWidth; ++i) {
    wire.Clock(nibble + shape.DataOut(remaining));
    remaining >>= 1;
  }
  const int lastBit = SendDirectionAndAddress(wire, shape, nibble, kWriteDirection, address);
  wire.Clock(nibble + lastBit + kExecuteFlag);
  wire.Finish(nibble);
}

}  // namespace

int32_t ReadWordAt(int32_t address, uint32_t base) {
  Wire wire(base);
  const FrameShape shape;
  uint8_t statuses[kMostSamples];
  wire.Drive([&](auto& steps) { SendReadAt(steps, shape, address, statuses); });
  wire.Flush();
  return WordOfSamples(shape, statuses);
}

int32_t ReadNextWord(uint32_t base) {
  Wire wire(base);
  const FrameShape shape;
  uint8_t statuses[kMostSamples];
  wire.Drive([&](auto& steps) { SendReadNext(steps, shape, statuses); });
  wire.Flush();
  return WordOfSamples(shape, statuses);
}

void WriteWordAt(int32_t address, int32_t value, uint32_t base) {
  Wire wire(base);
  const FrameShape shape;
  wire.Drive([&](auto& steps) { SendWriteAt(steps, shape, address, value); });
  wire.Flush();
}

void WriteNextWord(int32_t value, uint32_t base) {
  Wire wire(base);
  const FrameShape shape;
  wire.Drive([&](auto& steps) { SendWriteNext(steps, shape, value); });
  wire.Flush();
}

void ClearNextWord(uint32_t base) {
  Wire wire(base);
  wire.Drive([](auto& steps) { SendClearNext(steps); });
  wire.Flush();
}

// A parallel port decodes each word as its frame ends; a batching wire
// keeps every sample of the run until it has sent them.
void ReadNextWords(std::span<int32_t> words, uint32_t base) {
  Wire wire(base);
  const FrameShape shape;
  if (!wire.Batches()) {
    PortSteps steps(wire);
    uint8_t statuses[kMostSamples];
    for (int32_t& word : words) {
      SendReadNext(steps, shape, statuses);
      word = WordOfSamples(shape, statuses);
    }
    return;
  }
  const size_t perWord = shape.SamplesPerWord();
  std::vector<uint8_t> statuses(words.size() * perWord);
  for (size_t k = 0; k < words.size(); ++k) SendReadNext(wire, shape, &statuses[k * perWord]);
  wire.Flush();
  for (size_t k = 0; k < words.size(); ++k) words[k] = WordOfSamples(shape, &statuses[k * perWord]);
}

void WriteNextWords(std::span<const int32_t> values, uint32_t base) {
  Wire wire(base);
  const FrameShape shape;
  wire.Drive([&](auto& steps) {
    for (const int32_t value : values) SendWriteNext(steps, shape, value);
  });
  wire.Flush();
}

void ClearNextWords(int32_t count, uint32_t base) {
  Wire wire(base);
  wire.Drive([&](auto& steps) {
    for (int32_t k = 0; k < count; ++k) SendClearNext(steps);
  });
  wire.Flush();
}

FrameQueue::FrameQueue(uint32_t base)
    : wire_(base), samplesPerWord_(FrameShape().SamplesPerWord()), words_(kMostReads) {
  if (wire_.Batches()) statuses_.resize(kMostReads * samplesPerWord_);
}

// A failed frame stops the queue; the failure waits for the flush.
template <class Frame>
void FrameQueue::Run(Frame&& frame) {
  if (failure_) return;
  try {
    frame();
  } catch (const RunFailure&) {
    failure_ = std::current_exception();
  }
}

// On a parallel port the word is known as the frame ends; a batching wire
// fills the read's samples when it sends them.
template <class Frame>
size_t FrameQueue::Read(Frame&& send) {
  const size_t number = reads_;
  Run([&] {
    if (reads_ >= kMostReads) throw std::logic_error("more reads queued than a flush can hold");
    const FrameShape shape;
    if (wire_.Batches()) {
      uint8_t* statuses = &statuses_[reads_++ * samplesPerWord_];
      send(wire_, shape, statuses);
      return;
    }
    PortSteps steps(wire_);
    uint8_t statuses[kMostSamples];
    send(steps, shape, statuses);
    words_[reads_++] = WordOfSamples(shape, statuses);
  });
  return number;
}

size_t FrameQueue::ReadAt(int32_t address) {
  return Read([address](auto& steps, const FrameShape& shape, uint8_t* statuses) {
    SendReadAt(steps, shape, address, statuses);
  });
}

size_t FrameQueue::ReadNext() {
  return Read([](auto& steps, const FrameShape& shape, uint8_t* statuses) {
    SendReadNext(steps, shape, statuses);
  });
}

void FrameQueue::WriteAt(int32_t address, int32_t value) {
  Run([&] {
    const FrameShape shape;
    wire_.Drive([&](auto& steps) { SendWriteAt(steps, shape, address, value); });
  });
  Wrote();
}

void FrameQueue::WriteNext(int32_t value) {
  Run([&] {
    const FrameShape shape;
    wire_.Drive([&](auto& steps) { SendWriteNext(steps, shape, value); });
  });
  Wrote();
}

void FrameQueue::ClearNext() {
  Run([&] { wire_.Drive([](auto& steps) { SendClearNext(steps); }); });
  Wrote();
}

// A failure with no read waiting to be handed over ends the run at once.
// A long run of writes is sent as it goes, whatever the backend's batches
// hold, so that the queue's memory does not grow with the run.
void FrameQueue::Wrote() {
  if (failure_ && reads_ == 0) std::rethrow_exception(failure_);
  if (!wire_.Batches() || reads_ > 0 || ++writesUnsent_ < kMostWritesUnsent) return;
  writesUnsent_ = 0;
  Run([&] { wire_.Flush(); });
  if (failure_) std::rethrow_exception(failure_);
}

// The reads whose samples have all arrived, decoded; on a parallel port
// every read that ended.
size_t FrameQueue::Send() {
  if (!wire_.Batches()) return reads_;
  Run([&] { wire_.Flush(); });
  writesUnsent_ = 0;
  const uint64_t arrived = wire_.SamplesAnswered() - samplesBefore_;
  samplesBefore_ = wire_.SamplesAnswered();
  const size_t answered = std::min(reads_, static_cast<size_t>(arrived / samplesPerWord_));
  const FrameShape shape;
  for (size_t i = 0; i < answered; ++i) {
    words_[i] = WordOfSamples(shape, &statuses_[i * samplesPerWord_]);
  }
  return answered;
}

}  // namespace ombrel::link
