// Giving the memory back after the diagnostic: every word its first read.
#include "diag/memory_restore.h"

#include <algorithm>
#include <span>

#include "common/progress_line.h"
#include "link/memory_frames.h"

namespace ombrel::diag {

void WriteWordsBack(int64_t wordCount, const std::function<uint32_t(int64_t)>& firstLook,
                    uint32_t base) {
  if (wordCount <= 0) return;
  ProgressLine progress("diagnostic, giving the words back", static_cast<uint64_t>(wordCount));
  link::WriteWordAt(0, static_cast<int32_t>(firstLook(0)), base);
  int32_t values[link::kWordsPerRun];
  for (int64_t a = 1; a < wordCount;) {
    const bool zeros = firstLook(a) == 0;
    const int64_t limit = std::min<int64_t>(wordCount - a, link::kWordsPerRun);
    int64_t run = 0;
    for (; run < limit && (firstLook(a + run) == 0) == zeros; ++run) {
      values[run] = static_cast<int32_t>(firstLook(a + run));
    }
    if (zeros) {
      link::ClearNextWords(static_cast<int32_t>(run), base);
    } else {
      link::WriteNextWords(std::span<const int32_t>(values, static_cast<size_t>(run)), base);
    }
    a += run;
    progress.Tick(static_cast<uint64_t>(a));
  }
}

}  // namespace ombrel::diag
