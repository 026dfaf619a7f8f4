// The five memory access frames that move one word each, and runs of next-word frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <vector>

#include "link/wire.h"

namespace ombrel::link {

// Random-access frames carry an address; a run opened by one of them goes on
// with next-word frames, each acting on the address after the one before.
// Words travel least significant bit first. Read frames return the word in
// its low dataWidth bits.
int32_t ReadWordAt(int32_t address, uint32_t base);
int32_t ReadNextWord(uint32_t base);
void WriteWordAt(int32_t address, int32_t value, uint32_t base);
void WriteNextWord(int32_t value, uint32_t base);
void ClearNextWord(uint32_t base);

// How many words the loops of the commands and tests hand to one of the
// runs below: a batching backend gets long runs, while progress lines and
// memory keep their bounds.
inline constexpr size_t kWordsPerRun = 4096;

// Next-word frames in a row, one per word: on a parallel port exactly the
// accesses of as many single frames; a batching backend is sent them
// together. Each returns once every frame is done.
void ReadNextWords(std::span<int32_t> words, uint32_t base);
void WriteNextWords(std::span<const int32_t> values, uint32_t base);
void ClearNextWords(int32_t count, uint32_t base);

// Frames queued across a run, for callers whose next frame does not depend
// on what a read returns. Each read is numbered from 0 since the last
// flush, and its word is handed over only by Flush, once it has arrived: a
// batching backend is sent the frames when its queue fills and at the
// flush, so its answers come late; a parallel port runs each frame at once.
// A run that fails (a silent module, a signal) stops the queue: nothing
// more is sent, Flush hands over the words read before the failure, in
// order, then throws it, so whatever a caller prints or records per word
// ends where it would have with single frames. With no read to hand over,
// a write throws it at once.
//
// A queue owns the port's wire while it lives: no other frame in between.
class FrameQueue {
 public:
  // The most reads between two flushes.
  static constexpr size_t kMostReads = kWordsPerRun;
  // The most writes with no read among them that wait for a send on a
  // backend whose batches hold more: enough for a clear of the usual
  // memory in one send, a few MiB of queued steps at most.
  static constexpr size_t kMostWritesUnsent = 16 * kWordsPerRun;

  explicit FrameQueue(uint32_t base);
  FrameQueue(const FrameQueue&) = delete;
  FrameQueue& operator=(const FrameQueue&) = delete;

  // The read's number; a read past kMostReads throws std::logic_error.
  size_t ReadAt(int32_t address);
  size_t ReadNext();
  void WriteAt(int32_t address, int32_t value);
  void WriteNext(int32_t value);
  void ClearNext();
  size_t Reads() const { return reads_; }

  // Sends what is queued and calls use(number, word) for every read since
  // the last flush, in order; then throws the run's failure, if any.
  template <class Use>
  void Flush(Use&& use) {
    const size_t answered = Send();
    for (size_t i = 0; i < answered; ++i) use(i, words_[i]);
    reads_ = 0;
    if (failure_) std::rethrow_exception(failure_);
  }
  void Flush() {
    Flush([](size_t, int32_t) {});
  }

 private:
  template <class Frame>
  size_t Read(Frame&& send);
  void Wrote();
  size_t Send();
  template <class Frame>
  void Run(Frame&& frame);

  Wire wire_;
  const size_t samplesPerWord_;
  std::vector<int32_t> words_;
  std::vector<uint8_t> statuses_;  // a batching wire's samples, per read
  size_t reads_ = 0;
  size_t writesUnsent_ = 0;     // queued since the last send, with no read among them
  uint64_t samplesBefore_ = 0;  // the wire's answered samples at the last flush
  std::exception_ptr failure_;
};

}  // namespace ombrel::link
