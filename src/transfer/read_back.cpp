// Reading back what a command wrote, with the fewest frames, and comparing.
#include "transfer/read_back.h"

#include <algorithm>
#include <cstdio>

#include "common/console.h"
#include "common/progress_line.h"
#include "link/memory_frames.h"
#include "transfer/verify_report.h"

namespace ombrel::transfer {
namespace {

uint64_t WordsIn(const std::vector<image::WordRun>& runs) {
  uint64_t count = 0;
  for (const image::WordRun& run : runs) count += run.words.size();
  return count;
}

// One run of `count` words from `start`; `expected(i)` is the word for
// start + i. `done` counts the words of earlier runs for the progress line.
template <typename Expected>
void ReadRun(int32_t start, uint64_t count, Expected expected, WordComparison& comparison,
             ProgressLine& progress, uint64_t done, uint32_t base) {
  if (count == 0) return;
  link::FrameQueue queue(base);
  for (uint64_t i = 0; i < count;) {
    const uint64_t first = i;
    const uint64_t end = std::min<uint64_t>(count, first + link::FrameQueue::kMostReads);
    for (; i < end; ++i) {
      if (i == 0) {
        queue.ReadAt(start);
      } else {
        queue.ReadNext();
      }
    }
    queue.Flush([&](size_t k, int32_t word) {
      comparison.Check(start + static_cast<int64_t>(first + k), expected(first + k),
                       static_cast<uint8_t>(word));
    });
    progress.Tick(done + i - 1);
  }
}

}  // namespace

int VerifyRuns(const std::vector<image::WordRun>& runs, uint32_t base, ComparedWith with) {
  FlushPrinted();
  WordComparison comparison(ModuleWordMask(), with);
  {
    ProgressLine progress("verifying", WordsIn(runs));
    uint64_t done = 0;
    for (const image::WordRun& run : runs) {
      const std::vector<uint8_t>& words = run.words;
      ReadRun(
          static_cast<int32_t>(run.address), words.size(),
          [&words](uint64_t i) { return words[i]; }, comparison, progress, done, base);
      done += words.size();
    }
  }
  return comparison.Report();
}

int VerifyFill(int32_t start, uint64_t count, uint8_t value, uint32_t base) {
  FlushPrinted();
  WordComparison comparison(ModuleWordMask());
  {
    ProgressLine progress("verifying", count);
    ReadRun(
        start, count, [value](uint64_t) { return value; }, comparison, progress, 0, base);
  }
  return comparison.Report();
}

}  // namespace ombrel::transfer
