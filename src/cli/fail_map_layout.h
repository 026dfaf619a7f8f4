// Where the fail map puts its panels, their cells, the address scale and the legend.
#pragma once

#include <cstdint>

namespace ombrel::cli {

inline constexpr int64_t kMapMostUnits = 65536;  // a panel's cells, at most 1024 rows of 64
inline constexpr int kMapMostColumns = 64;

// One panel per data line, the highest bit on the left, each a grid of
// the memory's words (or of blocks of consecutive words, above 65536
// words) row by row from address 0, lowest on the left. Small memories
// get square panels with each cell drawn larger; where a cell is smaller
// than a mark should be, a failing one is drawn as a mark reaching
// `markReach` pixels beyond it on each side, and the panel's frame leaves
// that much room around the cells.
struct MapLayout {
  int bits = 0;
  int64_t blockWords = 1;  // consecutive words one cell stands for
  int64_t units = 0;       // cells a panel
  int columns = 0;         // cells a row
  int rows = 0;
  int scale = 0;  // pixels a side of a cell
  int markReach = 0;
  int panelTop = 0;
  int firstPanelLeft = 0;  // the highest bit's panel
  int panelStride = 0;
  int rowsPerLabel = 0;  // rows from one address on the scale to the next
  int legendLeft = 0;
  int legendTop = 0;
  // The caption under the panels and the legend: its lines in columns of
  // up to kMapCaptionRows, as many columns as the picture's width holds,
  // and "and N more" on a row of its own for the lines left out.
  int captionTop = 0;
  int captionColumns = 0;
  int captionRows = 0;  // a column's lines
  int captionColumnWidth = 0;
  int captionShown = 0;  // lines drawn; the others are counted
  int captionLines = 0;
  int width = 0;  // of the whole picture
  int height = 0;

  int panelWidth() const { return columns * scale; }
  int panelHeight() const { return rows * scale; }
  int PanelLeft(int bit) const { return firstPanelLeft + (bits - 1 - bit) * panelStride; }
  int UnitLeft(int64_t unit, int bit) const {
    return PanelLeft(bit) + static_cast<int>(unit % columns) * scale;
  }
  int UnitTop(int64_t unit) const { return panelTop + static_cast<int>(unit / columns) * scale; }
  int64_t RowAddress(int row) const { return int64_t{row} * columns * blockWords; }
  int64_t LastAddress() const { return units * blockWords - 1; }
};

// Sizes, in pixels, of what the picture holds besides the panels.
struct MapTextSizes {
  int titleWidth = 0;
  int legendWidth = 0;
  int legendHeight = 0;
  int captionWidth = 0;  // the widest caption line
  int captionLines = 0;
};

// The layout for `wordCount` words of `bits` bits (1 to 8); none, all
// zero, for words of no bit.
MapLayout LayoutFailMap(int64_t wordCount, int bits, const MapTextSizes& text);

// The text sizes and margins the layout keeps to, for the drawing.
inline constexpr int kMapMargin = 12;
inline constexpr int kMapTitleScale = 2;
inline constexpr int kMapLabelTop = 42;  // the row of bit numbers above the panels
inline constexpr int kMapTickLength = 4;
inline constexpr int kMapCaptionRows = 10;  // at least this many lines are shown
inline constexpr int kMapCaptionLineStep = 12;
inline constexpr int kMapCaptionGap = 14;        // above the caption
inline constexpr int kMapCaptionColumnGap = 16;  // between its columns

// The label over the address scale.
inline constexpr const char* kMapScaleLabel = "address (hex)";

// "7fff" for an address.
const char* HexAddress(int64_t address, char (&text)[24]);

}  // namespace ombrel::cli
