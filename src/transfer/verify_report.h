// The verify report: the words read back against the words written or expected.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ombrel::transfer {

// What the memory's words are compared with: the words a command wrote
// (--verify), or an image file's (-m).
enum class ComparedWith { kWritten, kFile };

// Collects the words that differ, in the order they are checked, and prints
// the report once all are in.
class WordComparison {
 public:
  // `mask` holds the bits a word of the module keeps: a 4-bit module reads
  // back a7 as 7, which matches.
  explicit WordComparison(uint8_t mask, ComparedWith with = ComparedWith::kWritten)
      : mask_(mask), with_(with) {}

  void Check(int64_t address, uint8_t expected, uint8_t read) {
    ++checked_;
    if (((expected ^ read) & mask_) == 0) return;
    if (shown_.size() < kShownDifferences) {
      shown_.push_back({address, static_cast<uint8_t>(expected & mask_), read});
    }
    ++differing_;
  }

  // "Verified N words", or a line for each of the first ten differences
  // and "N words differ"; the status: 0, or kExitTestFailed.
  int Report() const;

  uint64_t differing() const { return differing_; }

 private:
  static constexpr size_t kShownDifferences = 10;
  struct Difference {
    int64_t address;
    uint8_t expected;
    uint8_t read;
  };

  uint8_t mask_;
  ComparedWith with_;
  uint64_t checked_ = 0;
  uint64_t differing_ = 0;
  std::vector<Difference> shown_;
};

// The bits a word of the identified module keeps, at most eight.
uint8_t ModuleWordMask();

}  // namespace ombrel::transfer
