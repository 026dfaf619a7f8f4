// The fail map: a picture of the memory's cells, coloured by how they fared.
#include "cli/fail_map.h"

#include <algorithm>
#include <bit>

#include "cli/png_file.h"

namespace ombrel::cli {

const char* const kFailMapLegend =
    "One pixel per cell: 64 words a row from address 0, each word's bits side by side with "
    "the highest on the left. Pale green (e8f5e9) passed; red (d32f2f) failed; with -d: blue "
    "(1565c0) stuck at 0, orange (ef6c00) stuck at 1, purple (6a1b9a) cannot rise, teal "
    "(00838f) cannot fall, magenta (c2185b) coupling victim (failed some reads only); grey "
    "(9e9e9e) not tested (words left out after an address-line fault). In a map of blocks, a "
    "pixel stands for one bit of a block of words and is shaded from pale red to red by the "
    "share of its cells that failed.";

namespace {

uint8_t Saturated(uint8_t count) {
  return count == 255 ? count : static_cast<uint8_t>(count + 1);
}

uint8_t Blend(uint8_t from, uint8_t to, double share) {
  return static_cast<uint8_t>(from + (to - from) * share + 0.5);
}

// A quarter of the way to red for the first failure, so that one bad cell
// in a block still shows.
Rgb Shade(double share) {
  const double weight = 0.25 + 0.75 * share;
  const Rgb& from = map_colour::kPassed;
  const Rgb& to = map_colour::kFailed;
  return {Blend(from.r, to.r, weight), Blend(from.g, to.g, weight), Blend(from.b, to.b, weight)};
}

}  // namespace

void FailMap::CellTestBegins(int64_t wordCount, int dataWidth, bool repeatedReads) {
  wordCount_ = wordCount;
  bits_ = std::clamp(dataWidth, 0, 8);
  repeated_ = repeatedReads;
  blockWords_ = std::max<int64_t>(1, wordCount / kMapMostUnits);
  units_ = wordCount / blockWords_;
  dataLines_.assign(static_cast<size_t>(bits_), map_colour::kPassed);
  const size_t cells = static_cast<size_t>(wordCount) * static_cast<size_t>(bits_);
  if (blockWords_ == 1) {
    failedZero_.assign(cells, 0);
    failedOne_.assign(cells, 0);
    if (repeated_) firstLook_.assign(static_cast<size_t>(wordCount), 0);
  } else {
    blockFailures_.assign(static_cast<size_t>(units_) * static_cast<size_t>(bits_), 0);
    if (repeated_) cellFailed_.assign((cells + 7) / 8, 0);
  }
}

void FailMap::FirstLook(int64_t address, uint32_t value) {
  if (!firstLook_.empty()) firstLook_[static_cast<size_t>(address)] = static_cast<uint8_t>(value);
}

void FailMap::ReadFailed(int64_t address, uint32_t expected, uint32_t failing) {
  if (address < 0 || address >= wordCount_) return;
  for (int bit = 0; bit < bits_; ++bit) {
    if (!((failing >> bit) & 1)) continue;
    const size_t cell = Cell(address, bit);
    if (blockWords_ == 1) {
      uint8_t& count = ((expected >> bit) & 1) ? failedOne_[cell] : failedZero_[cell];
      count = Saturated(count);
      continue;
    }
    if (repeated_) {
      const uint8_t mask = static_cast<uint8_t>(1u << (cell % 8));
      if (cellFailed_[cell / 8] & mask) continue;
      cellFailed_[cell / 8] |= mask;
    }
    ++blockFailures_[static_cast<size_t>(address / blockWords_) * static_cast<size_t>(bits_) +
                     static_cast<size_t>(bit)];
  }
}

void FailMap::CellTestEnds(const results::MarchReads& reads, uint32_t leftOutLines) {
  reads_ = reads;
  leftOutLines_ = leftOutLines;
  complete_ = true;
}

void FailMap::MemoryTest(const results::MemoryTestOutcome&) {
  complete_ = true;
}

// A data line the diagnostic blamed is drawn as a column of its fault:
// the cell test compares none of its bits.
void FailMap::Diagnosis(const results::DiagnosisStep& step) {
  if (step.name == "cells" && !step.tested) complete_ = true;
  if (step.name != "data-lines") return;
  for (const results::LineVerdict& verdict : step.verdicts) {
    Rgb colour = map_colour::kFailed;
    if (verdict.kind == "data-line-stuck" || verdict.kind == "data-line-or-cell-stuck") {
      colour = verdict.level == 0 ? map_colour::kStuckAt0 : map_colour::kStuckAt1;
    }
    for (int line : verdict.lines) {
      if (line >= 0 && line < bits_) dataLines_[static_cast<size_t>(line)] = colour;
    }
  }
}

const Rgb* FailMap::DataLineColour(int bit) const {
  const Rgb& colour = dataLines_[static_cast<size_t>(bit)];
  return colour == map_colour::kPassed ? nullptr : &colour;
}

// A bit that read one value at every read is stuck. One that held the
// other value at first and then failed every read of that value is stuck
// after its first change: it cannot rise (or fall). That change comes at
// the first read expecting it, or sooner where the line checks left the
// word changed; the reads before it pass. A bit that failed only some
// reads was pushed by another cell.
Rgb FailMap::KindOfCell(int64_t address, int bit) const {
  const size_t cell = Cell(address, bit);
  const int zeroFailures = failedZero_[cell];
  const int oneFailures = failedOne_[cell];
  const int first = (firstLook_[static_cast<size_t>(address)] >> bit) & 1;
  const int allOnes = reads_.readsExpectingOne[bit];
  const int allZeros = reads_.readsExpectingZero[bit];
  if (zeroFailures == 0 && oneFailures > 0) {
    if (first == 0 && oneFailures == allOnes) return map_colour::kStuckAt0;
    if (first == 1 && oneFailures >= allOnes - reads_.onesBeforeFirstZero[bit]) {
      return map_colour::kCannotRise;
    }
  }
  if (oneFailures == 0 && zeroFailures > 0) {
    if (first == 1 && zeroFailures == allZeros) return map_colour::kStuckAt1;
    if (first == 0 && zeroFailures >= allZeros - reads_.zerosBeforeFirstOne[bit]) {
      return map_colour::kCannotFall;
    }
  }
  return map_colour::kCouplingVictim;
}

Rgb FailMap::CellColour(int64_t address, int bit) const {
  if (const Rgb* line = DataLineColour(bit)) return *line;
  if (static_cast<uint32_t>(address) & leftOutLines_) return map_colour::kNotTested;
  const size_t cell = Cell(address, bit);
  if (failedZero_[cell] == 0 && failedOne_[cell] == 0) return map_colour::kPassed;
  return repeated_ ? KindOfCell(address, bit) : map_colour::kFailed;
}

// The block's words share their high address bits: it is left out whole
// when those touch a left-out line, else in part through its low bits.
Rgb FailMap::BlockColour(int64_t unit, int bit) const {
  if (DataLineColour(bit) != nullptr) return map_colour::kFailed;
  const uint32_t first = static_cast<uint32_t>(unit * blockWords_);
  const uint32_t lowBits = static_cast<uint32_t>(blockWords_ - 1);
  if (first & leftOutLines_) return map_colour::kNotTested;
  const int64_t tested = blockWords_ >> std::popcount(leftOutLines_ & lowBits);
  const uint32_t failed = blockFailures_[static_cast<size_t>(unit) * static_cast<size_t>(bits_) +
                                         static_cast<size_t>(bit)];
  if (failed == 0) return map_colour::kPassed;
  return Shade(std::min(1.0, static_cast<double>(failed) / static_cast<double>(tested)));
}

std::vector<uint8_t> FailMap::Pixels() const {
  const int columns = width();
  std::vector<uint8_t> rgb(static_cast<size_t>(columns) * static_cast<size_t>(height()) * 3, 0);
  const int64_t rowUnits = std::min<int64_t>(units_, kMapRowUnits);
  for (int64_t unit = 0; unit < units_; ++unit) {
    const int64_t row = unit / rowUnits;
    const int64_t column = unit % rowUnits;
    for (int bit = 0; bit < bits_; ++bit) {
      const Rgb colour = blockWords_ == 1 ? CellColour(unit, bit) : BlockColour(unit, bit);
      const int64_t x = column * bits_ + (bits_ - 1 - bit);
      const size_t at = static_cast<size_t>((row * columns + x) * 3);
      rgb[at] = colour.r;
      rgb[at + 1] = colour.g;
      rgb[at + 2] = colour.b;
    }
  }
  return rgb;
}

std::vector<uint8_t> FailMap::Png() const {
  const std::string block = std::to_string(blockWords_);
  return EncodePng(Pixels(), width(), height(),
                   {{"Title", "ombrel fail map"},
                    {"Block size", block + (blockWords_ == 1 ? " word" : " words") + " a pixel"},
                    {"Description", kFailMapLegend}});
}

}  // namespace ombrel::cli
