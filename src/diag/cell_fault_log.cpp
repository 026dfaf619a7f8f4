// What the cell test found: the faulty words, and how the first ten failed.
#include "diag/cell_fault_log.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "diag/line_masks.h"
#include "diag/march_steps.h"
#include "diag/verdict_lines.h"

namespace ombrel::diag {

void CellFaultLog::BitHistory::See(int value) {
  if (first < 0) first = value;
  if (last >= 0 && last != value) ++changes;
  last = value;
}

CellFaultLog::CellFaultLog(int64_t wordCount, int dataWidth, uint32_t goodLines)
    : dataWidth_(dataWidth),
      goodLines_(goodLines),
      wordMask_(WordMaskFor(dataWidth)),
      backgrounds_(MarchBackgrounds(dataWidth)),
      totalReads_(ReadsPerWord(static_cast<int>(backgrounds_.size()))),
      firstLook_(static_cast<size_t>(wordCount)),
      failed_(static_cast<size_t>((wordCount + 7) / 8)) {}

uint32_t CellFaultLog::Expected(int64_t readNumber, int64_t address) const {
  if (readNumber == 0) return firstLook_[static_cast<size_t>(address)];
  return ExpectedAt(backgrounds_, readNumber, wordMask_);
}

// The reads between the last failure and `readNumber` all gave what they
// expected.
void CellFaultLog::SeeUpTo(FollowedWord& word, int64_t readNumber) const {
  for (; word.nextRead < readNumber; ++word.nextRead) {
    const uint32_t value = Expected(word.nextRead, word.address);
    for (int line = 0; line < dataWidth_; ++line) {
      word.bits[line].See(static_cast<int>((value >> line) & 1));
    }
  }
}

CellFaultLog::FollowedWord* CellFaultLog::Follow(int64_t address) {
  for (FollowedWord& word : followed_) {
    if (word.address == address) return &word;
  }
  return nullptr;
}

void CellFaultLog::NoteFailure(int64_t address, int64_t readNumber, uint32_t read) {
  uint8_t& failedByte = failed_[static_cast<size_t>(address / 8)];
  const uint8_t failedBit = static_cast<uint8_t>(1u << (address % 8));
  FollowedWord* word = Follow(address);
  if (!(failedByte & failedBit)) {
    failedByte |= failedBit;
    ++faultyWords_;
    // Keep the lowest addresses: one above ten lower faulty words never shows.
    const auto highest = std::max_element(
        followed_.begin(), followed_.end(),
        [](const FollowedWord& a, const FollowedWord& b) { return a.address < b.address; });
    FollowedWord fresh;
    fresh.address = address;
    if (followed_.size() < kShownWords) {
      followed_.push_back(fresh);
      word = &followed_.back();
    } else if (highest->address > address) {
      *highest = fresh;
      word = &*highest;
    }
  }
  if (word == nullptr) return;
  SeeUpTo(*word, readNumber);
  const uint32_t failing = (read ^ Expected(readNumber, address)) & goodLines_;
  for (int line = 0; line < dataWidth_; ++line) {
    BitHistory& bit = word->bits[line];
    bit.See(static_cast<int>((read >> line) & 1));
    if (!(failing & LineBit(line))) continue;
    if (bit.firstFailure < 0) bit.firstFailure = readNumber;
    ((read >> line) & 1 ? bit.failedReadingOne : bit.failedReadingZero) = true;
  }
  word->failedBits |= failing;
  word->nextRead = readNumber + 1;
}

// A bit that only ever read one value is stuck; one that changed once, and
// failed only by keeping the level it changed to, cannot make the other
// transition (a victim of a coupled cell that was pushed once also changes
// once, but fails on the other level too); anything else is told by the
// step where it first failed.
results::FaultyWord CellFaultLog::Explain(FollowedWord word) const {
  SeeUpTo(word, totalReads_);
  results::FaultyWord explained{word.address, word.failedBits, {}};
  for (int k = 0; k < dataWidth_; ++k) {
    if (!(word.failedBits & LineBit(k))) continue;
    const BitHistory& bit = word.bits[k];
    results::BitFault fault;
    fault.bit = k;
    if (bit.changes == 0) {
      fault.kind = "stuck";
      fault.level = bit.first;
    } else if (bit.changes == 1 && bit.first == 1 && !bit.failedReadingOne) {
      fault.kind = "cannot-rise";
    } else if (bit.changes == 1 && bit.first == 0 && !bit.failedReadingZero) {
      fault.kind = "cannot-fall";
    } else {
      const ReadStep read = StepOfRead(bit.firstFailure);
      fault.kind = "failed-in-step";
      fault.step = read.step;
      fault.stepName = MarchStepName(fault.step);
      fault.background = backgrounds_[static_cast<size_t>(read.background)];
    }
    explained.faults.push_back(fault);
  }
  return explained;
}

std::vector<results::FaultyWord> CellFaultLog::WordRecords() const {
  std::vector<FollowedWord> shown = followed_;
  std::sort(shown.begin(), shown.end(),
            [](const FollowedWord& a, const FollowedWord& b) { return a.address < b.address; });
  std::vector<results::FaultyWord> words;
  for (const FollowedWord& word : shown) words.push_back(Explain(word));
  return words;
}

std::vector<std::string> CellFaultLog::WordLines() const {
  std::vector<std::string> lines;
  for (const results::FaultyWord& word : WordRecords()) {
    lines.push_back(FaultyWordLine(word, dataWidth_));
  }
  if (faultyWords_ > kShownWords) {
    char text[64];
    std::snprintf(text, sizeof text, "and %" PRId64 " more\n", faultyWords_ - kShownWords);
    lines.push_back(text);
  }
  return lines;
}

}  // namespace ombrel::diag
