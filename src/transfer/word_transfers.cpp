// The frames of the transfers, shared by the commands and the library.
#include "transfer/word_transfers.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "common/progress_line.h"
#include "common/run_failure.h"
#include "link/memory_frames.h"
#include "link/open_port.h"

namespace ombrel::transfer {
namespace {

// The frames the port has made whole so far; 0 without a port.
uint64_t FramesDone() {
  const link::OpenPort* open = link::CurrentPort();
  return open != nullptr ? open->framesDone : 0;
}

// The address of the last word written when `done` of the words of `runs`
// were, in the order sent; -1 for none.
int64_t LastAddressWritten(const std::vector<image::WordRun>& runs, uint64_t done) {
  for (const image::WordRun& run : runs) {
    if (done <= run.words.size()) {
      return done == 0 ? -1 : static_cast<int64_t>(run.address) + static_cast<int64_t>(done) - 1;
    }
    done -= run.words.size();
  }
  return runs.empty() ? -1
                      : static_cast<int64_t>(runs.back().address + runs.back().words.size()) - 1;
}

}  // namespace

std::vector<uint8_t> ReadWordsFrom(int32_t start, uint64_t count, uint32_t base) {
  std::vector<uint8_t> words(count);
  ProgressLine progress("reading", count);
  words[0] = static_cast<uint8_t>(link::ReadWordAt(start, base));
  int32_t values[link::kWordsPerRun];
  for (uint64_t i = 1; i < count;) {
    const size_t run = static_cast<size_t>(std::min<uint64_t>(count - i, link::kWordsPerRun));
    link::ReadNextWords(std::span(values, run), base);
    for (size_t k = 0; k < run; ++k, ++i) words[i] = static_cast<uint8_t>(values[k]);
    progress.Tick(i - 1);
  }
  return words;
}

void WriteWordsFrom(int32_t start, std::span<const uint8_t> words, uint32_t base) {
  if (words.empty()) return;
  ProgressLine progress("writing", words.size());
  link::WriteWordAt(start, words[0], base);
  int32_t values[link::kWordsPerRun];
  for (size_t i = 1; i < words.size();) {
    const size_t count = std::min(words.size() - i, link::kWordsPerRun);
    std::copy_n(words.begin() + static_cast<std::ptrdiff_t>(i), count, values);
    link::WriteNextWords(std::span(values, count), base);
    i += count;
    progress.Tick(i - 1);
  }
}

void ClearWordsFrom(int32_t start, int32_t end, uint32_t base) {
  ProgressLine progress("clearing", static_cast<uint64_t>(end - start) + 1);
  link::FrameQueue queue(base);
  queue.WriteAt(start, 0);
  const int32_t further = end - start;
  for (int32_t cleared = 0; cleared < further;) {
    const int32_t count = std::min<int32_t>(further - cleared, link::kWordsPerRun);
    for (int32_t k = 0; k < count; ++k) queue.ClearNext();
    cleared += count;
    progress.Tick(static_cast<uint64_t>(cleared));
  }
  queue.Flush();
}

void SendWrites(const std::function<void()>& send, const std::vector<image::WordRun>* runs) {
  const uint64_t before = FramesDone();
  try {
    send();
  } catch (const RunFailure& failure) {
    char through[48] = "";
    const int64_t last = runs != nullptr ? LastAddressWritten(*runs, FramesDone() - before) : -1;
    if (last >= 0) {
      std::snprintf(through, sizeof through, ", at least through address %llx",
                    static_cast<unsigned long long>(last));
    }
    throw RunFailure(std::string(failure.what()) + "; the memory was partly written" + through,
                     failure.status());
  }
}

}  // namespace ombrel::transfer
