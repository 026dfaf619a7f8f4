// The fast and slow memory tests: a pattern in every word, then read back.
#include "diag/memory_check.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <span>
#include <utility>
#include <vector>

#include "common/console.h"
#include "common/progress_line.h"
#include "common/run_failure.h"
#include "common/run_results.h"
#include "diag/pattern_generator.h"
#include "link/memory_frames.h"
#include "link/module_geometry.h"

namespace ombrel::diag {
namespace {

constexpr int kReportedErrors = 10;
// The mismatches kept for the results: the console shows the first ten.
constexpr int kKeptErrors = 1000;

// What the read phase found: the count, and the first mismatches with the
// pattern each word should have held. Its size does not grow with the memory.
struct MismatchLog {
  int64_t errorCount = 0;
  std::vector<results::WordMismatch> kept;

  void Note(int32_t address, int32_t expected, int32_t value) {
    if (errorCount < kKeptErrors) {
      kept.push_back({address, static_cast<uint32_t>(expected), static_cast<uint32_t>(value)});
    }
    results::Sinks().ReadFailed(address, static_cast<uint32_t>(expected),
                                static_cast<uint32_t>(expected ^ value));
    ++errorCount;
  }
};

// Patterns are bytes and the frames get them whole (a WriteNextWord on a
// module with 0-bit words still sends bit 0); a narrower word holds only
// its low dataWidth bits, so only those are compared and reported.
uint8_t WordMask() {
  const int width = link::moduleGeometry.dataWidth;
  return static_cast<uint8_t>(width >= link::kWidestWord ? 0xFFu : (1u << width) - 1);
}

int32_t NextWordPattern() {
  return NextPattern() & 0xFF;
}

// The words of the next run from address `a` on.
size_t RunLength(uint64_t a, uint64_t wordCount) {
  return static_cast<size_t>(std::min<uint64_t>(wordCount - a, link::kWordsPerRun));
}

// Every word with its own address, all queued: nothing waits for an answer.
void SlowWritePhase(uint64_t wordCount, uint32_t base) {
  ProgressLine progress("memory test, writing", wordCount);
  link::FrameQueue queue(base);
  for (uint64_t a = 0; a < wordCount; ++a) {
    queue.WriteAt(static_cast<int32_t>(a), NextWordPattern());
    progress.Tick(a);
  }
  queue.Flush();
}

// The frames get the whole 8-bit pattern; the module keeps what it can.
// The fast test sends its next-word frames in runs.
void WritePhase(bool fast, uint64_t wordCount, uint32_t base) {
  if (!fast) {
    SlowWritePhase(wordCount, base);
    return;
  }
  ProgressLine progress("memory test, writing", wordCount);
  link::WriteWordAt(0, NextWordPattern(), base);
  int32_t patterns[link::kWordsPerRun];
  for (uint64_t a = 1; a < wordCount;) {
    const size_t count = RunLength(a, wordCount);
    for (size_t k = 0; k < count; ++k) patterns[k] = NextWordPattern();
    link::WriteNextWords(std::span(patterns, count), base);
    a += count;
    progress.Tick(a - 1);
  }
}

// Runs of reads with their own addresses, each checked once its run has
// been sent.
void SlowReadPhase(uint64_t wordCount, int32_t mask, MismatchLog& log, uint32_t base) {
  ProgressLine progress("memory test, reading", wordCount);
  link::FrameQueue queue(base);
  for (uint64_t a = 0; a < wordCount;) {
    const uint64_t first = a;
    const uint64_t end = first + RunLength(a, wordCount);
    for (; a < end; ++a) queue.ReadAt(static_cast<int32_t>(a));
    queue.Flush([&](size_t k, int32_t value) {
      const int32_t expected = NextWordPattern() & mask;
      if (value != expected) log.Note(static_cast<int32_t>(first + k), expected, value);
    });
    progress.Tick(a - 1);
  }
}

// Draws the patterns again, so the generator must stand where it stood
// before the write phase.
MismatchLog ReadPhase(bool fast, uint64_t wordCount, uint32_t base) {
  MismatchLog log;
  log.kept.reserve(kKeptErrors);
  const int32_t mask = WordMask();
  results::Sinks().CellTestBegins(static_cast<int64_t>(wordCount), link::moduleGeometry.dataWidth,
                                  false);
  if (!fast) {
    SlowReadPhase(wordCount, mask, log, base);
    return log;
  }
  ProgressLine progress("memory test, reading", wordCount);
  int32_t values[link::kWordsPerRun];
  for (uint64_t a = 0; a < wordCount;) {
    size_t count = 1;
    if (a > 0) {
      count = RunLength(a, wordCount);
      link::ReadNextWords(std::span(values, count), base);
    } else {
      values[0] = link::ReadWordAt(static_cast<int32_t>(a), base);
    }
    for (size_t k = 0; k < count; ++k, ++a) {
      const int32_t expected = NextWordPattern() & mask;
      if (values[k] != expected) log.Note(static_cast<int32_t>(a), expected, values[k]);
    }
    progress.Tick(a - 1);
  }
  return log;
}

void PrintReport(const MismatchLog& log) {
  if (log.errorCount == 0) {
    Print("There were no errors in the SRAM\n");
    return;
  }
  Print("There were %" PRId64 " errors in the SRAM\nThe first 10 where :\n", log.errorCount);
  const int shown =
      log.errorCount < kReportedErrors ? static_cast<int>(log.errorCount) : kReportedErrors;
  for (int i = 0; i < shown; ++i) {
    const results::WordMismatch& error = log.kept[static_cast<size_t>(i)];
    Print("error at address %x  wrote:%x  read back:%x\n", static_cast<unsigned>(error.address),
          error.expected, error.read);
  }
}

// Every pattern is drawn twice from the same state rather than kept, so the
// test needs the same few bytes on any size of memory; the generator ends
// where one pass of wordCount draws leaves it.
int TestMemory(bool fast, uint32_t base) {
  Print("\nTesting the memory\n");
  link::RequireSupportedModule();
  const uint64_t wordCount = static_cast<uint64_t>(link::moduleGeometry.wordCount);
  const PatternGeneratorState beforeWrites = SavePatternGenerator();
  FlushPrinted();
  WritePhase(fast, wordCount, base);
  RestorePatternGenerator(beforeWrites);
  MismatchLog log = ReadPhase(fast, wordCount, base);
  PrintReport(log);
  results::Sinks().MemoryTest({fast ? "fast" : "slow", static_cast<int64_t>(wordCount),
                               log.errorCount, kKeptErrors, std::move(log.kept)});
  return log.errorCount == 0 ? kExitSuccess : kExitTestFailed;
}

}  // namespace

int TestMemoryFast(uint32_t base) {
  return TestMemory(true, base);
}

int TestMemorySlow(uint32_t base) {
  return TestMemory(false, base);
}

}  // namespace ombrel::diag
