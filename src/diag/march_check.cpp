// The cell test: March C- on the background of zeros, then runs through
// the words for each other background.
#include "diag/march_check.h"

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "common/progress_line.h"
#include "common/run_results.h"
#include "diag/line_masks.h"
#include "diag/march_steps.h"
#include "link/memory_frames.h"
#include "link/module_geometry.h"

namespace ombrel::diag {
namespace {

// The addresses marched over: those with 0 on every left-out line, stepped
// through as the submasks of the free lines.
class MarchAddresses {
 public:
  explicit MarchAddresses(uint32_t leftOutLines)
      : free_(static_cast<uint32_t>(link::moduleGeometry.lastAddress) & ~leftOutLines) {}
  int64_t count() const { return int64_t{1} << std::popcount(free_); }
  uint32_t last() const { return free_; }
  // Both wrap past the ends: callers count.
  uint32_t After(uint32_t address) const { return ((address | ~free_) + 1) & free_; }
  uint32_t Before(uint32_t address) const { return (address - 1) & free_; }

 private:
  uint32_t free_;
};

class March {
 public:
  March(CellFaultLog& log, uint32_t leftOutLines, uint32_t base)
      : log_(log),
        addresses_(leftOutLines),
        words_(addresses_.count()),
        mask_(WordMaskFor(link::moduleGeometry.dataWidth)),
        passes_(kMarchSteps +
                (kLastStep - kMarchSteps) * (static_cast<int>(log.backgrounds().size()) - 1)),
        label_("diagnostic, every cell, " + std::to_string(passes_) + " passes"),
        progress_(label_.c_str(), static_cast<uint64_t>(words_) * static_cast<uint64_t>(passes_)),
        queue_(base) {
    pending_.reserve(link::FrameQueue::kMostReads);
  }

  void Run() {
    const uint32_t zeros = log_.backgrounds()[0] & mask_;
    const uint32_t ones = ~zeros & mask_;
    InOrder([&](uint32_t a, bool next) { Write(a, zeros, next); });
    Ascending(ReadNumber(0, 2), zeros, ones);
    Ascending(ReadNumber(0, 3), ones, zeros);
    Descending(ReadNumber(0, 4), zeros, ones);
    Descending(ReadNumber(0, 5), ones, zeros);
    InOrder([&](uint32_t a, bool next) { Read(a, next, ReadNumber(0, 6), zeros); });
    for (size_t b = 1; b < log_.backgrounds().size(); ++b) InsideWords(static_cast<int>(b));
    CheckReads();
  }

 private:
  // Steps 7-11: each bit pair that differs in this background makes both
  // transitions against the other's level, each write read back before the
  // next; a word's own cells do not care in which order words are reached.
  void InsideWords(int background) {
    const uint32_t value = log_.backgrounds()[static_cast<size_t>(background)] & mask_;
    const uint32_t complement = ~value & mask_;
    InOrder([&](uint32_t a, bool next) { Write(a, complement, next); });
    InOrder([&](uint32_t a, bool next) { Write(a, value, next); });
    InOrder([&](uint32_t a, bool next) { Read(a, next, ReadNumber(background, 9), value); });
    InOrder([&](uint32_t a, bool next) { Write(a, complement, next); });
    InOrder([&](uint32_t a, bool next) {
      Read(a, next, ReadNumber(background, kLastStep), complement);
    });
  }

  // Steps 1, 6 and 7-11: one run of next-word frames through
  // each stretch of consecutive addresses.
  template <typename Operation>
  void InOrder(Operation operation) {
    uint32_t address = 0;
    for (int64_t i = 0; i < words_; ++i) {
      const uint32_t following = addresses_.After(address);
      operation(address, i > 0 && address == previous_ + 1);
      previous_ = address;
      address = following;
      progress_.Tick(++done_);
    }
  }

  // No read decides a later frame: each is checked once its run is sent.
  void Read(uint32_t address, bool next, int64_t readNumber, uint32_t expected) {
    if (next) {
      queue_.ReadNext();
    } else {
      queue_.ReadAt(static_cast<int32_t>(address));
    }
    pending_.push_back({address, readNumber, expected});
    if (pending_.size() == link::FrameQueue::kMostReads) CheckReads();
  }

  void CheckReads() {
    queue_.Flush([&](size_t k, int32_t word) {
      const PendingRead& read = pending_[k];
      Check(read.address, read.readNumber, read.expected, word);
    });
    pending_.clear();
  }

  // A word of zeros needs no data bits: the clear frame stores one.
  void Write(uint32_t address, uint32_t value, bool next) {
    if (!next) {
      queue_.WriteAt(static_cast<int32_t>(address), static_cast<int32_t>(value));
    } else if (value == 0) {
      queue_.ClearNext();
    } else {
      queue_.WriteNext(static_cast<int32_t>(value));
    }
  }

  void Check(uint32_t address, int64_t readNumber, uint32_t expected, int32_t read) {
    const uint32_t value = static_cast<uint32_t>(read);
    const uint32_t failing = (value ^ expected) & log_.goodLines();
    if (failing == 0) return;
    log_.NoteFailure(address, readNumber, value);
    results::Sinks().ReadFailed(address, expected, failing);
  }

  // Steps 2-5: a read and a write of each word before the next word, so
  // every operation needs a frame with an address.
  void ReadThenWrite(uint32_t address, int64_t readNumber, uint32_t expected, uint32_t written) {
    Read(address, false, readNumber, expected);
    queue_.WriteAt(static_cast<int32_t>(address), static_cast<int32_t>(written));
    progress_.Tick(++done_);
  }

  void Ascending(int64_t readNumber, uint32_t expected, uint32_t written) {
    uint32_t address = 0;
    for (int64_t i = 0; i < words_; ++i, address = addresses_.After(address)) {
      ReadThenWrite(address, readNumber, expected, written);
    }
  }

  void Descending(int64_t readNumber, uint32_t expected, uint32_t written) {
    uint32_t address = addresses_.last();
    for (int64_t i = 0; i < words_; ++i, address = addresses_.Before(address)) {
      ReadThenWrite(address, readNumber, expected, written);
    }
  }

  CellFaultLog& log_;
  MarchAddresses addresses_;
  int64_t words_;
  uint32_t mask_;
  int passes_;
  std::string label_;  // outlives the progress line, which keeps a pointer
  ProgressLine progress_;
  uint64_t done_ = 0;
  uint32_t previous_ = 0;
  // The reads queued and not yet checked, with what each should hold.
  struct PendingRead {
    uint32_t address;
    int64_t readNumber;
    uint32_t expected;
  };
  link::FrameQueue queue_;
  std::vector<PendingRead> pending_;
};

}  // namespace

void LookAtEveryWord(CellFaultLog& log, uint32_t base) {
  const int64_t words = link::moduleGeometry.wordCount;
  ProgressLine progress("diagnostic, first look", static_cast<uint64_t>(words));
  results::ResultSink& sinks = results::Sinks();
  link::FrameQueue queue(base);
  for (int64_t a = 0; a < words;) {
    const int64_t first = a;
    const int64_t end = std::min<int64_t>(words, first + link::kWordsPerRun);
    for (; a < end; ++a) {
      if (a == 0) {
        queue.ReadAt(0);
      } else {
        queue.ReadNext();
      }
    }
    queue.Flush([&](size_t k, int32_t word) {
      const int64_t address = first + static_cast<int64_t>(k);
      log.NoteFirstLook(address, static_cast<uint32_t>(word));
      sinks.FirstLook(address, static_cast<uint32_t>(word));
    });
    progress.Tick(static_cast<uint64_t>(a - 1));
  }
}

// Each read of a word after the first look, in order, expects a level on
// each line.
results::MarchReads CountReads(const std::vector<uint32_t>& backgrounds, int width) {
  results::MarchReads reads;
  reads.dataWidth = width;
  const int64_t total = ReadsPerWord(static_cast<int>(backgrounds.size()));
  for (int line = 0; line < width && line < 8; ++line) {
    bool seenOne = false;
    bool seenZero = false;
    for (int64_t read = 1; read < total; ++read) {
      const bool one = (ExpectedAt(backgrounds, read, WordMaskFor(width)) >> line) & 1;
      (one ? reads.readsExpectingOne : reads.readsExpectingZero)[line] += 1;
      if (one && !seenZero) ++reads.onesBeforeFirstZero[line];
      if (!one && !seenOne) ++reads.zerosBeforeFirstOne[line];
      (one ? seenOne : seenZero) = true;
    }
  }
  return reads;
}

void RunMarch(CellFaultLog& log, uint32_t leftOutLines, uint32_t base) {
  March(log, leftOutLines, base).Run();
  results::Sinks().CellTestEnds(CountReads(log.backgrounds(), link::moduleGeometry.dataWidth),
                                leftOutLines);
}

}  // namespace ombrel::diag
