// The fail map: a picture of the memory's cells, coloured by how they fared.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/run_results.h"

namespace ombrel::cli {

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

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

inline constexpr int kMapRowUnits = 64;          // words (or blocks of words) a row
inline constexpr int64_t kMapMostUnits = 65536;  // 1024 rows of 64

// One pixel a cell: word after word, 64 a row, each word's bits side by
// side with the highest on the left. A memory of more than 65536 words is
// drawn in blocks of consecutive words, so the picture stays within 1024
// rows; a block's pixel for a bit is shaded by the share of its cells that
// failed. Needs a byte or two per cell up to 65536 words, and one count
// per pixel (and one bit per cell for the diagnostic's repeated reads) above.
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
  int width() const { return bits_ * static_cast<int>(std::min<int64_t>(units_, kMapRowUnits)); }
  int height() const { return static_cast<int>((units_ + kMapRowUnits - 1) / kMapRowUnits); }
  int64_t blockWords() const { return blockWords_; }

  // The picture, three bytes a pixel, row by row from the top.
  std::vector<uint8_t> Pixels() const;
  // The whole PNG file, its legend and block size in text chunks.
  std::vector<uint8_t> Png() const;

 private:
  size_t Cell(int64_t address, int bit) const {
    return static_cast<size_t>(address) * static_cast<size_t>(bits_) + static_cast<size_t>(bit);
  }
  Rgb CellColour(int64_t address, int bit) const;
  Rgb BlockColour(int64_t unit, int bit) const;
  Rgb KindOfCell(int64_t address, int bit) const;
  const Rgb* DataLineColour(int bit) const;

  int64_t wordCount_ = 0;
  int bits_ = 0;
  int64_t blockWords_ = 1;
  int64_t units_ = 0;
  bool repeated_ = false;  // the diagnostic: each cell is read many times
  bool complete_ = false;
  uint32_t leftOutLines_ = 0;
  results::MarchReads reads_;
  std::vector<Rgb> dataLines_;  // per line: the colour of a blamed data line, or passed
  // One cell a pixel: failures of reads that expected a 0 and a 1, and the
  // bit each word held before the test.
  std::vector<uint8_t> failedZero_;
  std::vector<uint8_t> failedOne_;
  std::vector<uint8_t> firstLook_;
  // Blocks: failed cells per pixel, and which cells have failed already.
  std::vector<uint32_t> blockFailures_;
  std::vector<uint8_t> cellFailed_;
};

// The legend, as the PNG's text chunk and the manual page give it.
extern const char* const kFailMapLegend;

}  // namespace ombrel::cli
