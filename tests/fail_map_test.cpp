// The fail map's layout, its block size, and the colour it gives each cell.
#include "cli/fail_map.h"

#include <gtest/gtest.h>

#include <string>

namespace ombrel::cli {
namespace {

TEST(FailMapTest, LayoutKeepsSixtyFourWordsARowAndAtMostAThousandRows) {
  struct Case {
    const char* name;
    int64_t words;
    int width;
    int pictureWidth;
    int pictureHeight;
    int64_t blockWords;
  };
  const Case cases[] = {
      {"one word", 1, 8, 8, 1, 1},
      {"sixteen words", 16, 8, 128, 1, 1},
      {"the default 32K x 8", 32768, 8, 512, 512, 1},
      {"the largest drawn cell by cell", 65536, 8, 512, 1024, 1},
      {"2^17 words", 131072, 8, 512, 1024, 2},
      {"2^24 words", int64_t{1} << 24, 8, 512, 1024, 256},
      {"2^26 words of 4 bits", int64_t{1} << 26, 4, 256, 1024, 1024},
      {"2^30 words of 1 bit", int64_t{1} << 30, 1, 64, 1024, 16384},
  };
  for (const Case& layout : cases) {
    SCOPED_TRACE(layout.name);
    FailMap map;
    map.CellTestBegins(layout.words, layout.width, false);
    EXPECT_EQ(map.width(), layout.pictureWidth);
    EXPECT_EQ(map.height(), layout.pictureHeight);
    EXPECT_EQ(map.blockWords(), layout.blockWords);
    EXPECT_EQ(map.Pixels().size(),
              static_cast<size_t>(layout.pictureWidth) * layout.pictureHeight * 3);
  }
}

Rgb PixelAt(const FailMap& map, int x, int y) {
  const std::vector<uint8_t> rgb = map.Pixels();
  const size_t at = (static_cast<size_t>(y) * map.width() + x) * 3;
  return {rgb[at], rgb[at + 1], rgb[at + 2]};
}

// Every line is read 6 times expecting a 1 and 4 times expecting a 0.
results::MarchReads TenReads() {
  results::MarchReads reads;
  reads.dataWidth = 8;
  for (int line = 0; line < 8; ++line) {
    reads.readsExpectingOne[line] = 6;
    reads.readsExpectingZero[line] = 4;
  }
  return reads;
}

TEST(FailMapTest, DiagnosisColoursACellByTheReadsItFailed) {
  struct Case {
    const char* name;
    uint32_t firstLook;
    int failedZeroReads;
    int failedOneReads;
    Rgb colour;
  };
  const Case cases[] = {
      {"always 0, held 0 at first", 0, 0, 6, map_colour::kStuckAt0},
      {"always 0 after holding 1", 1, 0, 6, map_colour::kCannotRise},
      {"always 1, held 1 at first", 1, 4, 0, map_colour::kStuckAt1},
      {"always 1 after holding 0", 0, 4, 0, map_colour::kCannotFall},
      {"some reads of 1 only", 0, 0, 3, map_colour::kCouplingVictim},
      {"both ways", 0, 1, 6, map_colour::kCouplingVictim},
      {"never failed", 0, 0, 0, map_colour::kPassed},
  };
  for (const Case& cell : cases) {
    SCOPED_TRACE(cell.name);
    FailMap map;
    map.CellTestBegins(256, 8, true);
    map.FirstLook(65, cell.firstLook << 2);
    for (int i = 0; i < cell.failedZeroReads; ++i) map.ReadFailed(65, 0x00, 0x04);
    for (int i = 0; i < cell.failedOneReads; ++i) map.ReadFailed(65, 0xff, 0x04);
    map.CellTestEnds(TenReads(), 0);
    // Word 65 is the second word of the second row; bit 2 is the sixth pixel.
    EXPECT_EQ(PixelAt(map, 8 + 5, 1), cell.colour);
    EXPECT_EQ(PixelAt(map, 8 + 4, 1), map_colour::kPassed);
    EXPECT_EQ(PixelAt(map, 5, 0), map_colour::kPassed);
  }
}

// 2^17 words: two words a pixel. Word 0's bit 7 fails twice, word 2's once.
Rgb BlockColour(uint32_t leftOutLines, int x, int y) {
  FailMap map;
  map.CellTestBegins(131072, 8, true);
  map.ReadFailed(0, 0xff, 0x80);
  map.ReadFailed(0, 0x00, 0x80);
  map.ReadFailed(2, 0xff, 0x80);
  map.CellTestEnds(TenReads(), leftOutLines);
  return PixelAt(map, x, y);
}

TEST(FailMapTest, BlockShareCountsEachCellOnceAndOnlyTheWordsTested) {
  // One failed cell of two: three eighths of the way to red past a quarter.
  const Rgb half{static_cast<uint8_t>(232 + (211 - 232) * 0.625 + 0.5),
                 static_cast<uint8_t>(245 + (47 - 245) * 0.625 + 0.5),
                 static_cast<uint8_t>(233 + (47 - 233) * 0.625 + 0.5)};
  EXPECT_EQ(BlockColour(0, 0, 0), half);
  EXPECT_EQ(BlockColour(0, 8, 0), half);
  EXPECT_EQ(BlockColour(0, 1, 0), map_colour::kPassed);
  // With address line 0 left out each block has one word tested: the whole share.
  EXPECT_EQ(BlockColour(1u << 0, 0, 0), map_colour::kFailed);
  EXPECT_EQ(BlockColour(1u << 0, 16, 0), map_colour::kPassed);
  // Blocks whose words have address line 16 set were not tested at all.
  EXPECT_EQ(BlockColour(1u << 16, 0, 512), map_colour::kNotTested);
  EXPECT_EQ(BlockColour(1u << 16, 0, 511), map_colour::kPassed);
}

}  // namespace
}  // namespace ombrel::cli
