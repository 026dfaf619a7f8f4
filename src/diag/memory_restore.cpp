// Giving the memory back after the diagnostic: every word its first read.
#include "diag/memory_restore.h"

#include "common/progress_line.h"
#include "link/memory_frames.h"

namespace ombrel::diag {

// A word of zeros needs no data bits: the clear frame stores one. The
// frames are queued, so a memory that alternates between zeros and data
// costs no more round trips than one that does not.
void WriteWordsBack(int64_t wordCount, const std::function<uint32_t(int64_t)>& firstLook,
                    uint32_t base) {
  if (wordCount <= 0) return;
  ProgressLine progress("diagnostic, giving the words back", static_cast<uint64_t>(wordCount));
  link::FrameQueue queue(base);
  queue.WriteAt(0, static_cast<int32_t>(firstLook(0)));
  for (int64_t a = 1; a < wordCount; ++a) {
    const uint32_t value = firstLook(a);
    if (value == 0) {
      queue.ClearNext();
    } else {
      queue.WriteNext(static_cast<int32_t>(value));
    }
    if (a % link::kWordsPerRun == 0) progress.Tick(static_cast<uint64_t>(a));
  }
  queue.Flush();
  progress.Tick(static_cast<uint64_t>(wordCount));
}

}  // namespace ombrel::diag
