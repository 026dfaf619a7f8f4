// The fail map: a picture of the memory's cells, coloured by how they fared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/fail_map_canvas.h"
#include "cli/fail_map_layout.h"
#include "cli/fail_map_picture.h"
#include "common/run_results.h"

namespace ombrel::cli {

// The legend's colours.
namespace map_colour {
inline constexpr Rgb kPassed{232, 245, 233};
inline constexpr Rgb kFailed{211, 47, 47};
inline constexpr Rgb kStuckAt0{21, 101, 192};
inline constexpr Rgb kStuckAt1{239, 108, 0};
inline constexpr Rgb kCannotRise{106, 27, 154};
inline constexpr Rgb kCannotFall{0, 131, 143};
inline constexpr Rgb kCouplingVictim{194, 24, 91};
inline constexpr Rgb kNotTested{158, 158, 158};
}  // namespace map_colour

// A block's colour when `share` (0 to 1) of its tested cells failed: from
// half way to red for one cell, so that it shows, to red for all.
Rgb BlockShade(double share);

// One panel per data line (the layout's), a cell per bit of a word. A
// memory of more than 65536 words is drawn in blocks of consecutive words;
// a block's cell is shaded by the share of its cells that failed. Needs a
// byte or two per cell up to 65536 words, and one count per block's cell
// (and one bit per cell for the diagnostic's repeated reads) above.
class FailMap : public results::ResultSink {
 public:
  void CellTestBegins(int64_t wordCount, int dataWidth, bool repeatedReads) override;
  void FirstLook(int64_t address, uint32_t value) override;
  void ReadFailed(int64_t address, uint32_t expected, uint32_t failing) override;
  void CellTestEnds(const results::MarchReads& reads, uint32_t leftOutLines) override;
  void MemoryTest(const results::MemoryTestOutcome& outcome) override;
  void Diagnosis(const results::DiagnosisStep& step) override;

  // Whether the cells were all read: a map is drawn only then.
  bool complete() const { return complete_; }
  int64_t blockWords() const { return blockWords_; }
  // The picture's size in pixels; 0 for words of no bit.
  int width() const { return Layout().width; }
  int height() const { return Layout().height; }

  MapLayout Layout() const;
  MapTexts Texts() const;
  // How a cell of a panel is drawn: a word's bit, or a block's.
  CellLook Look(int64_t unit, int bit) const;
  // The picture, three bytes a pixel, row by row from the top.
  std::vector<uint8_t> Pixels() const;
  // The whole PNG file, its legend and block size in text chunks.
  std::vector<uint8_t> Png() const;

 private:
  size_t Cell(int64_t address, int bit) const {
    return static_cast<size_t>(address) * static_cast<size_t>(bits_) + static_cast<size_t>(bit);
  }
  CellLook CellColour(int64_t address, int bit) const;
  CellLook BlockColour(int64_t unit, int bit) const;
  Rgb KindOfCell(int64_t address, int bit) const;
  const Rgb* DataLineColour(int bit) const;
  std::string Title() const;
  std::vector<LegendEntry> Legend() const;
  std::vector<std::string> Notes() const;

  int64_t wordCount_ = 0;
  int bits_ = 0;
  int64_t blockWords_ = 1;
  int64_t units_ = 0;
  bool repeated_ = false;  // the diagnostic: each cell is read many times
  bool complete_ = false;
  std::string command_;  // "-t", "-s" or "-d", once known
  uint32_t leftOutLines_ = 0;
  results::MarchReads reads_;
  std::vector<Rgb> dataLines_;  // per line: the colour of a blamed data line, or passed
  // One cell a pixel: failures of reads that expected a 0 and a 1, and the
  // bit each word held before the test.
  std::vector<uint8_t> failedZero_;
  std::vector<uint8_t> failedOne_;
  std::vector<uint8_t> firstLook_;
  // Blocks: failed cells per block's cell, and which cells have failed already.
  std::vector<uint32_t> blockFailures_;
  std::vector<uint8_t> cellFailed_;
  std::vector<std::string> verdicts_;  // the caption
};

// The legend, as the PNG's text chunk and the manual page give it.
extern const char* const kFailMapLegend;

}  // namespace ombrel::cli
