// The fast and slow memory tests: a pattern in every word, then read back.
#include "diag/memory_check.h"

#include <cinttypes>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <vector>

#include "common/progress_line.h"
#include "common/run_failure.h"
#include "diag/pattern_generator.h"
#include "link/memory_frames.h"
#include "link/module_geometry.h"

namespace ombrel::diag {
namespace {

constexpr int kReportedErrors = 10;

struct MismatchLog {
  int64_t errorCount = 0;
  int32_t errorAddresses[kReportedErrors] = {};
  int32_t readBackValues[kReportedErrors] = {};

  void Note(int32_t address, int32_t value) {
    if (errorCount < kReportedErrors) {
      errorAddresses[errorCount] = address;
      readBackValues[errorCount] = value;
    }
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

void DrawPatterns(std::vector<uint8_t>& patterns) {
  for (uint8_t& pattern : patterns) pattern = static_cast<uint8_t>(NextPattern() & 0xFF);
}

void WritePhase(bool fast, const std::vector<uint8_t>& patterns, uint32_t base) {
  ProgressLine progress("memory test, writing", patterns.size());
  link::WriteWordAt(0, patterns[0], base);
  for (size_t a = 1; a < patterns.size(); ++a) {
    if (fast) {
      link::WriteNextWord(patterns[a], base);
    } else {
      link::WriteWordAt(static_cast<int32_t>(a), patterns[a], base);
    }
    progress.Tick(a);
  }
}

MismatchLog ReadPhase(bool fast, const std::vector<uint8_t>& patterns, uint32_t base) {
  MismatchLog log;
  const uint8_t mask = WordMask();
  ProgressLine progress("memory test, reading", patterns.size());
  for (size_t a = 0; a < patterns.size(); ++a) {
    const int32_t address = static_cast<int32_t>(a);
    const int32_t value =
        (fast && a > 0) ? link::ReadNextWord(base) : link::ReadWordAt(address, base);
    if (value != (patterns[a] & mask)) log.Note(address, value);
    progress.Tick(a);
  }
  return log;
}

void PrintReport(const MismatchLog& log, const std::vector<uint8_t>& patterns) {
  if (log.errorCount == 0) {
    std::printf("There were no errors in the SRAM\n");
    return;
  }
  std::printf("There were %" PRId64 " errors in the SRAM\nThe first 10 where :\n", log.errorCount);
  const int shown =
      log.errorCount < kReportedErrors ? static_cast<int>(log.errorCount) : kReportedErrors;
  const uint8_t mask = WordMask();
  for (int i = 0; i < shown; ++i) {
    std::printf("error at address %x  wrote:%x  read back:%x\n",
                static_cast<unsigned>(log.errorAddresses[i]),
                static_cast<unsigned>(patterns[log.errorAddresses[i]] & mask),
                static_cast<unsigned>(log.readBackValues[i]));
  }
}

int TestMemory(bool fast, uint32_t base) {
  std::printf("\nTesting the memory\n");
  link::RequireSupportedModule();
  std::vector<uint8_t> patterns;
  try {
    patterns.resize(static_cast<size_t>(link::moduleGeometry.wordCount));
  } catch (const std::bad_alloc&) {
    std::printf("not enough memory\n");
    return kExitFailure;
  } catch (const std::length_error&) {
    std::printf("not enough memory\n");
    return kExitFailure;
  }
  DrawPatterns(patterns);
  std::fflush(stdout);
  WritePhase(fast, patterns, base);
  const MismatchLog log = ReadPhase(fast, patterns, base);
  PrintReport(log, patterns);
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
