// The fail map: a picture of the memory's cells, coloured by how they fared.
#include "cli/fail_map.h"

#include <algorithm>
#include <bit>

#include "cli/fail_map_caption.h"
#include "cli/png_file.h"

namespace ombrel::cli {

const char* const kFailMapLegend =
    "One panel per data line, the highest bit on the left. In each, the words row by row from "
    "address 0, the lowest on the left (64 a row; fewer, drawn larger, in a small memory); the "
    "scale on the left gives the address of a row's first word. A failing cell is drawn as a "
    "mark at least 7 pixels wide. Pale green (e8f5e9) passed; red (d32f2f) failed (with -d: a "
    "data line blamed for a short or an unclear fault); with -d: blue (1565c0) stuck at 0, "
    "orange (ef6c00) stuck at 1, purple (6a1b9a) cannot rise, teal (00838f) cannot fall, "
    "magenta (c2185b) coupling victim (failed some reads only), grey (9e9e9e) not tested (words "
    "left out after an address-line fault); a whole panel in one colour is its data line's "
    "fault. Above 65536 words a cell stands for a block of consecutive words and is shaded from "
    "half way to red (one failing cell) to red (all) by the share of its tested cells that "
    "failed.";

namespace {

uint8_t Saturated(uint8_t count) {
  return count == 255 ? count : static_cast<uint8_t>(count + 1);
}

uint8_t Blend(uint8_t from, uint8_t to, double share) {
  return static_cast<uint8_t>(from + (to - from) * share + 0.5);
}

std::string Plural(int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

Rgb BlockShade(double share) {
  const double weight = 0.5 + 0.5 * share;
  const Rgb& from = map_colour::kPassed;
  const Rgb& to = map_colour::kFailed;
  return {Blend(from.r, to.r, weight), Blend(from.g, to.g, weight), Blend(from.b, to.b, weight)};
}

void FailMap::CellTestBegins(int64_t wordCount, int dataWidth, bool repeatedReads) {
  wordCount_ = wordCount;
  bits_ = std::clamp(dataWidth, 0, 8);
  repeated_ = repeatedReads;
  if (repeated_) command_ = "-d";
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

void FailMap::MemoryTest(const results::MemoryTestOutcome& outcome) {
  command_ = std::string(outcome.mode) == "slow" ? "-s" : "-t";
  complete_ = true;
  const std::vector<std::string> lines = MemoryTestVerdicts(outcome);
  verdicts_.insert(verdicts_.end(), lines.begin(), lines.end());
}

// A data line the diagnostic blamed is drawn as a whole panel of its
// fault: the cell test compares none of its bits.
void FailMap::Diagnosis(const results::DiagnosisStep& step) {
  const std::vector<std::string> lines = DiagnosisVerdicts(step);
  verdicts_.insert(verdicts_.end(), lines.begin(), lines.end());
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

CellLook FailMap::CellColour(int64_t address, int bit) const {
  if (const Rgb* line = DataLineColour(bit)) return {*line, false};
  if (static_cast<uint32_t>(address) & leftOutLines_) return {map_colour::kNotTested, false};
  const size_t cell = Cell(address, bit);
  if (failedZero_[cell] == 0 && failedOne_[cell] == 0) return {map_colour::kPassed, false};
  return {repeated_ ? KindOfCell(address, bit) : map_colour::kFailed, true};
}

// The block's words share their high address bits: it is left out whole
// when those touch a left-out line, else in part through its low bits.
CellLook FailMap::BlockColour(int64_t unit, int bit) const {
  if (const Rgb* line = DataLineColour(bit)) return {*line, false};
  const uint32_t first = static_cast<uint32_t>(unit * blockWords_);
  const uint32_t lowBits = static_cast<uint32_t>(blockWords_ - 1);
  if (first & leftOutLines_) return {map_colour::kNotTested, false};
  const int64_t tested = blockWords_ >> std::popcount(leftOutLines_ & lowBits);
  const uint32_t failed = blockFailures_[static_cast<size_t>(unit) * static_cast<size_t>(bits_) +
                                         static_cast<size_t>(bit)];
  if (failed == 0) return {map_colour::kPassed, false};
  return {BlockShade(std::min(1.0, static_cast<double>(failed) / static_cast<double>(tested))),
          true};
}

CellLook FailMap::Look(int64_t unit, int bit) const {
  return blockWords_ == 1 ? CellColour(unit, bit) : BlockColour(unit, bit);
}

std::string FailMap::Title() const {
  char last[24];
  return "Fail map" + (command_.empty() ? "" : " of " + command_) + ": " +
         Plural(wordCount_, "word", "words") + " of " + Plural(bits_, "bit", "bits") + ", 0-" +
         HexAddress(wordCount_ - 1, last);
}

std::vector<LegendEntry> FailMap::Legend() const {
  using namespace map_colour;
  std::vector<LegendEntry> legend = {{kPassed, "passed"}};
  if (blockWords_ > 1) {
    legend.push_back({BlockShade(0), "failed: few of the block's cells"});
    legend.push_back({kFailed, repeated_ ? "failed: all of them; or data line shorted"
                                         : "failed: all of the block's cells"});
    if (repeated_) {
      legend.push_back({kStuckAt0, "data line stuck at 0"});
      legend.push_back({kStuckAt1, "data line stuck at 1"});
    }
  } else if (repeated_) {
    legend.insert(legend.end(), {{kStuckAt0, "stuck at 0"},
                                 {kStuckAt1, "stuck at 1"},
                                 {kCannotRise, "cannot rise: 0 after it held 1"},
                                 {kCannotFall, "cannot fall: 1 after it held 0"},
                                 {kCouplingVictim, "coupling victim: failed some reads"},
                                 {kFailed, "data line shorted or unclear"}});
  } else {
    legend.push_back({kFailed, "failed"});
  }
  if (repeated_) legend.push_back({kNotTested, "not tested: address-line fault"});
  return legend;
}

std::vector<std::string> FailMap::Notes() const {
  const MapLayout layout = LayoutFailMap(wordCount_, bits_, {});
  const bool blocks = blockWords_ > 1;
  std::vector<std::string> notes = {
      "One panel per data line, bit " + std::to_string(bits_ - 1) + " on the left.",
      "Each row: " +
          Plural(layout.columns, blocks ? "block" : "word", blocks ? "blocks" : "words") +
          ", addresses rising to the right;",
      "at the left, the address of a row's first word."};
  if (blocks) {
    notes.push_back("A block: " + std::to_string(blockWords_) + " consecutive words;");
    notes.push_back("the redder, the more of its cells failed.");
  } else if (layout.scale > 1) {
    notes.push_back("A cell: " + std::to_string(layout.scale) + " x " +
                    std::to_string(layout.scale) + " pixels.");
  }
  if (layout.markReach > 0) {
    notes.push_back(std::string(blocks ? "A block that failed" : "A failing cell") + ": a mark " +
                    std::to_string(layout.scale + 2 * layout.markReach) + " pixels wide.");
  }
  if (repeated_) notes.push_back("A whole panel in one colour: its data line.");
  return notes;
}

MapTexts FailMap::Texts() const {
  return {Title(), Legend(), Notes(), verdicts_};
}

MapLayout FailMap::Layout() const {
  return LayoutFailMapPicture(wordCount_, bits_, Texts());
}

std::vector<uint8_t> FailMap::Pixels() const {
  const MapTexts texts = Texts();
  const MapLayout layout = LayoutFailMapPicture(wordCount_, bits_, texts);
  return DrawFailMap(layout, texts, [this](int64_t unit, int bit) { return Look(unit, bit); })
      .rgb();
}

std::vector<uint8_t> FailMap::Png() const {
  const std::string block = std::to_string(blockWords_);
  return EncodePng(Pixels(), width(), height(),
                   {{"Title", "ombrel fail map"},
                    {"Block size", block + (blockWords_ == 1 ? " word" : " words") + " a cell"},
                    {"Description", kFailMapLegend}});
}

}  // namespace ombrel::cli
