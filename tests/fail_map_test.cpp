// The fail map's layout, the colour it gives each cell, its marks and its words.
#include "cli/fail_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cli/fail_map_font.h"
#include "fail_map_check.h"
#include "png_decode.h"

namespace ombrel::cli {
namespace {

using test::DecodedPng;
using test::DecodePng;
using test::ExpectedCell;
using test::FindText;
using test::Packed;

TEST(FailMapTest, LayoutGivesEachDataLineAPanelAndEveryCellRoomForAMark) {
  struct Case {
    const char* name;
    int64_t words;
    int width;
    int64_t blockWords;
    int columns;
    int rows;
    int scale;
    int markReach;
  };
  const Case cases[] = {
      {"one word", 1, 8, 1, 1, 1, 16, 0},
      {"sixteen words", 16, 8, 1, 4, 4, 16, 0},
      {"256 words", 256, 8, 1, 16, 16, 5, 1},
      {"32 words of 2 bits", 32, 2, 1, 8, 4, 10, 0},
      {"4096 words", 4096, 8, 1, 64, 64, 1, 3},
      {"the default 32K x 8", 32768, 8, 1, 64, 512, 1, 3},
      {"the largest drawn cell by cell", 65536, 8, 1, 64, 1024, 1, 3},
      {"2^17 words", 131072, 8, 2, 64, 1024, 1, 3},
      {"2^26 words of 4 bits", int64_t{1} << 26, 4, 1024, 64, 1024, 1, 3},
      {"2^30 words of 8 bits", int64_t{1} << 30, 8, 16384, 64, 1024, 1, 3},
      {"2^30 words of 1 bit", int64_t{1} << 30, 1, 16384, 64, 1024, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MapLayout layout = LayoutFailMap(c.words, c.width, {300, 200, 150});
    EXPECT_EQ(layout.blockWords, c.blockWords);
    EXPECT_EQ(layout.columns, c.columns);
    EXPECT_EQ(layout.rows, c.rows);
    EXPECT_EQ(layout.scale, c.scale);
    EXPECT_EQ(layout.markReach, c.markReach);
    EXPECT_EQ(int64_t{layout.columns} * layout.rows, layout.units);
    EXPECT_GE(layout.scale + 2 * layout.markReach, 7);
    // Bit 7 on the left, then each lower bit's panel, apart; the legend beyond.
    EXPECT_EQ(layout.PanelLeft(c.width - 1), layout.firstPanelLeft);
    for (int bit = 0; bit + 1 < c.width; ++bit) {
      EXPECT_GE(layout.PanelLeft(bit) - layout.PanelLeft(bit + 1),
                layout.panelWidth() + 2 * layout.markReach + 2);
    }
    EXPECT_GT(layout.legendLeft, layout.PanelLeft(0) + layout.panelWidth() + layout.markReach);
    EXPECT_GE(layout.width, layout.legendLeft + 200);
    EXPECT_GE(layout.height, layout.panelTop + layout.panelHeight());
    EXPECT_GE(layout.height, layout.legendTop + 150);
  }
  EXPECT_EQ(LayoutFailMap(256, 0, {}).width, 0);
}

// Every line is read 6 times expecting a 1 and 4 times expecting a 0; the
// first read expects a 0.
results::MarchReads TenReads() {
  results::MarchReads reads;
  reads.dataWidth = 8;
  for (int line = 0; line < 8; ++line) {
    reads.readsExpectingOne[line] = 6;
    reads.readsExpectingZero[line] = 4;
    reads.zerosBeforeFirstOne[line] = 1;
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
      {"always 1 after holding 0, from before the first read", 0, 4, 0, map_colour::kCannotFall},
      {"always 1 after its first rise", 0, 3, 0, map_colour::kCannotFall},
      {"held 1, read 0 once, then always 1", 1, 3, 0, map_colour::kCouplingVictim},
      {"some reads of 0 only", 0, 2, 0, map_colour::kCouplingVictim},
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
    EXPECT_EQ(map.Look(65, 2).colour, cell.colour);
    EXPECT_EQ(map.Look(65, 2).failing, !(cell.colour == map_colour::kPassed));
    EXPECT_EQ(map.Look(65, 3).colour, map_colour::kPassed);
    EXPECT_EQ(map.Look(64, 2).colour, map_colour::kPassed);
  }
}

// 2^17 words: two words a block. Word 0's bit 7 fails twice, word 2's once.
CellLook BlockLook(uint32_t leftOutLines, int64_t block, int bit) {
  FailMap map;
  map.CellTestBegins(131072, 8, true);
  map.ReadFailed(0, 0xff, 0x80);
  map.ReadFailed(0, 0x00, 0x80);
  map.ReadFailed(2, 0xff, 0x80);
  map.CellTestEnds(TenReads(), leftOutLines);
  return map.Look(block, bit);
}

TEST(FailMapTest, BlockShareCountsEachCellOnceAndOnlyTheWordsTested) {
  // One failed cell of two: three quarters of the way to red.
  const Rgb half{static_cast<uint8_t>(232 + (211 - 232) * 0.75 + 0.5),
                 static_cast<uint8_t>(245 + (47 - 245) * 0.75 + 0.5),
                 static_cast<uint8_t>(233 + (47 - 233) * 0.75 + 0.5)};
  EXPECT_EQ(BlockLook(0, 0, 7).colour, half);
  EXPECT_TRUE(BlockLook(0, 0, 7).failing);
  EXPECT_EQ(BlockLook(0, 1, 7).colour, half);
  EXPECT_EQ(BlockLook(0, 0, 6).colour, map_colour::kPassed);
  EXPECT_FALSE(BlockLook(0, 0, 6).failing);
  // With address line 0 left out each block has one word tested: the whole share.
  EXPECT_EQ(BlockLook(1u << 0, 0, 7).colour, map_colour::kFailed);
  EXPECT_EQ(BlockLook(1u << 0, 2, 7).colour, map_colour::kPassed);
  // Blocks whose words have address line 16 set were not tested at all.
  EXPECT_EQ(BlockLook(1u << 16, 32768, 7).colour, map_colour::kNotTested);
  EXPECT_EQ(BlockLook(1u << 16, 32767, 7).colour, map_colour::kPassed);
}

// One failing cell of a memory test, from the smallest memory to the
// largest: a mark at least 7 pixels wide on its panel, and nothing else.
TEST(FailMapTest, OneFailingCellIsAMarkAtEveryMemorySize) {
  struct Case {
    const char* name;
    int64_t words;
    int width;
    int64_t address;
    int bit;
  };
  const Case cases[] = {
      {"one word", 1, 8, 0, 5},
      {"256 words, in a corner", 256, 8, 0xff, 0},
      {"the default 32K x 8, at the left edge", 32768, 8, 0x4040, 7},
      {"2^30 words of 8 bits", int64_t{1} << 30, 8, 0x2345678, 3},
      {"2^30 words of 1 bit, the last", int64_t{1} << 30, 1, (int64_t{1} << 30) - 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FailMap map;
    map.CellTestBegins(c.words, c.width, false);
    map.ReadFailed(c.address, 0, 1u << c.bit);
    map.MemoryTest({});
    const DecodedPng png = DecodePng([&] {
      const std::vector<uint8_t> bytes = map.Png();
      return std::string(bytes.begin(), bytes.end());
    }());
    const MapLayout layout = map.Layout();
    const int64_t unit = c.address / layout.blockWords;
    const uint32_t colour =
        Packed(layout.blockWords == 1 ? map_colour::kFailed
                                      : BlockShade(1.0 / static_cast<double>(layout.blockWords)));
    test::ExpectPanels(png, layout, [&](int64_t at, int bit) {
      return at == unit && bit == c.bit ? ExpectedCell{colour, true}
                                        : ExpectedCell{Packed(map_colour::kPassed)};
    });
    // The whole mark, not a corner of it.
    int marked = 0;
    for (int y = 0; y < png.height; ++y) {
      for (int x = 0; x < png.width; ++x) marked += png.Pixel(x, y) == colour;
    }
    const int side = layout.scale + 2 * layout.markReach;
    EXPECT_GE(marked, side * side);
  }
}

DecodedPng Picture(const FailMap& map) {
  const std::vector<uint8_t> bytes = map.Png();
  return DecodePng(std::string(bytes.begin(), bytes.end()));
}

FailMap HealthyDiagnosis(int64_t words) {
  FailMap map;
  map.CellTestBegins(words, 8, true);
  map.CellTestEnds(TenReads(), 0);
  return map;
}

// Each bit number once, over the middle of its panel, above it.
// Found between two columns of the picture.
std::vector<std::pair<int, int>> FindTextIn(const DecodedPng& png, const std::string& text,
                                            int left, int right) {
  std::vector<std::pair<int, int>> found = FindText(png, text);
  std::erase_if(found, [&](const std::pair<int, int>& at) {
    return at.first < left || at.first + TextWidth(text) > right;
  });
  return found;
}

TEST(FailMapTest, PanelsCarryTheirBitNumbers) {
  for (int64_t words : {int64_t{1}, int64_t{256}, int64_t{32768}}) {
    SCOPED_TRACE(words);
    const FailMap map = HealthyDiagnosis(words);
    const DecodedPng png = Picture(map);
    const MapLayout layout = map.Layout();
    for (int bit = 0; bit < 8; ++bit) {
      const std::string label = "bit " + std::to_string(bit);
      const auto found = FindTextIn(png, label, 0, layout.legendLeft);
      ASSERT_EQ(found.size(), 1u) << label;
      const int middle = found[0].first + TextWidth(label) / 2;
      EXPECT_NEAR(middle, layout.PanelLeft(bit) + layout.panelWidth() / 2, 1) << label;
      EXPECT_LT(found[0].second + kTextHeight, layout.panelTop - layout.markReach);
    }
  }
}

// Left of the first panel, level with the row each address begins.
TEST(FailMapTest, AddressScaleGivesTheFirstWordOfRowsAndTheLastAddress) {
  const FailMap map = HealthyDiagnosis(32768);
  const DecodedPng png = Picture(map);
  const MapLayout layout = map.Layout();
  struct Label {
    const char* text;
    int y;  // the pixel row it names
  };
  const Label labels[] = {{"0", layout.UnitTop(0)},         {"1000", layout.UnitTop(0x1000)},
                          {"4000", layout.UnitTop(0x4000)}, {"7000", layout.UnitTop(0x7000)},
                          {"7fff", layout.UnitTop(0x7fff)}, {"address", layout.panelTop - 10}};
  for (const Label& label : labels) {
    SCOPED_TRACE(label.text);
    const auto found = FindTextIn(png, label.text, 0, layout.firstPanelLeft);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_LT(found[0].first + TextWidth(label.text), layout.firstPanelLeft - layout.markReach);
    EXPECT_NEAR(found[0].second + kTextHeight / 2, label.y, kTextHeight);
  }
  EXPECT_TRUE(FindTextIn(png, "800", 0, layout.firstPanelLeft).empty());  // every 64 rows
  // A panel of 64 rows is labelled at its middle row as well.
  const FailMap small = HealthyDiagnosis(4096);
  const DecodedPng smallPng = Picture(small);
  for (const char* text : {"0", "800", "fff"}) {
    EXPECT_EQ(FindTextIn(smallPng, text, 0, small.Layout().firstPanelLeft).size(), 1u) << text;
  }
}

// Each colour beside its meaning; a memory test's map names only its two.
TEST(FailMapTest, LegendShowsEachColourBesideItsMeaning) {
  struct Entry {
    Rgb colour;
    const char* meaning;
  };
  const Entry diagnosis[] = {
      {map_colour::kPassed, "passed"},
      {map_colour::kStuckAt0, "stuck at 0"},
      {map_colour::kStuckAt1, "stuck at 1"},
      {map_colour::kCannotRise, "cannot rise: 0 after it held 1"},
      {map_colour::kCannotFall, "cannot fall: 1 after it held 0"},
      {map_colour::kCouplingVictim, "coupling victim: failed some reads"},
      {map_colour::kFailed, "data line shorted or unclear"},
      {map_colour::kNotTested, "not tested: address-line fault"},
  };
  const FailMap map = HealthyDiagnosis(32768);
  const DecodedPng png = Picture(map);
  const MapLayout layout = map.Layout();
  for (const Entry& entry : diagnosis) {
    SCOPED_TRACE(entry.meaning);
    const auto found = FindText(png, entry.meaning);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_GT(found[0].first, layout.legendLeft);
    EXPECT_EQ(png.Pixel(layout.legendLeft + 4, found[0].second + 3), Packed(entry.colour));
  }
  FailMap memoryTest;
  memoryTest.CellTestBegins(32768, 8, false);
  memoryTest.MemoryTest({});
  const DecodedPng plain = Picture(memoryTest);
  EXPECT_EQ(FindText(plain, "passed").size(), 1u);
  EXPECT_EQ(FindText(plain, "failed").size(), 1u);
  EXPECT_TRUE(FindText(plain, "stuck at 0").empty());
}

TEST(FailMapTest, TitleNamesTheCommandAndTheMemory) {
  FailMap slow;
  slow.CellTestBegins(4096, 4, false);
  results::MemoryTestOutcome outcome;
  outcome.mode = "slow";
  slow.MemoryTest(outcome);
  EXPECT_EQ(slow.Texts().title, "Fail map of -s: 4096 words of 4 bits, 0-fff");
  EXPECT_EQ(HealthyDiagnosis(1).Texts().title, "Fail map of -d: 1 word of 8 bits, 0-0");
  FailMap large;
  large.CellTestBegins(int64_t{1} << 30, 1, false);
  large.MemoryTest({});
  EXPECT_EQ(large.Texts().title, "Fail map of -t: 1073741824 words of 1 bit, 0-3fffffff");
  EXPECT_NE(std::find(large.Texts().notes.begin(), large.Texts().notes.end(),
                      "A block: 16384 consecutive words;"),
            large.Texts().notes.end());
}

}  // namespace
}  // namespace ombrel::cli
