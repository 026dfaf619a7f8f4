// What the cell test found: the faulty words, and how the first ten failed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/run_results.h"

namespace ombrel::diag {

// Records of about a byte per word: what each word held before the test,
// and one bit saying whether it has failed. The ten lowest faulty words are
// followed bit by bit.
class CellFaultLog {
 public:
  static constexpr int kShownWords = 10;

  // Throws std::bad_alloc (or std::length_error) when the records cannot be
  // had. `goodLines` are the data lines compared.
  CellFaultLog(int64_t wordCount, int dataWidth, uint32_t goodLines);

  uint32_t goodLines() const { return goodLines_; }
  void SetGoodLines(uint32_t lines) { goodLines_ = lines; }
  const std::vector<uint32_t>& backgrounds() const { return backgrounds_; }

  void NoteFirstLook(int64_t address, uint32_t value) {
    firstLook_[static_cast<size_t>(address)] = static_cast<uint8_t>(value);
  }
  uint32_t firstLook(int64_t address) const { return firstLook_[static_cast<size_t>(address)]; }
  // A read whose compared bits differ from what it expected.
  void NoteFailure(int64_t address, int64_t readNumber, uint32_t read);

  int64_t faultyWords() const { return faultyWords_; }
  // The lines of the verdict after the count: one per shown word, and how
  // many more there were.
  std::vector<std::string> WordLines() const;
  // The shown words as data, in address order: how each failing bit failed.
  std::vector<results::FaultyWord> WordRecords() const;

 private:
  // One bit's reads in order: the first value, the last, and how often it
  // changed; its first failure, and the levels its failing reads gave.
  struct BitHistory {
    int first = -1;
    int last = -1;
    int changes = 0;
    int64_t firstFailure = -1;
    bool failedReadingOne = false;
    bool failedReadingZero = false;
    void See(int value);
  };
  struct FollowedWord {
    int64_t address = 0;
    int64_t nextRead = 0;  // reads before this one have been seen
    uint32_t failedBits = 0;
    BitHistory bits[8];
  };

  uint32_t Expected(int64_t readNumber, int64_t address) const;
  void SeeUpTo(FollowedWord& word, int64_t readNumber) const;
  FollowedWord* Follow(int64_t address);
  results::FaultyWord Explain(FollowedWord word) const;

  int dataWidth_;
  uint32_t goodLines_;
  uint32_t wordMask_;
  std::vector<uint32_t> backgrounds_;
  int64_t totalReads_;
  std::vector<uint8_t> firstLook_;
  std::vector<uint8_t> failed_;  // one bit per word
  int64_t faultyWords_ = 0;
  std::vector<FollowedWord> followed_;  // the lowest faulty addresses, at most kShownWords
};

}  // namespace ombrel::diag
