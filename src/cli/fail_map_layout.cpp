// Where the fail map puts its panels, their cells, the address scale and the legend.
#include "cli/fail_map_layout.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "cli/fail_map_font.h"

namespace ombrel::cli {
namespace {

constexpr int kPanelGap = 12;    // between the frames of two panels
constexpr int kLegendGap = 28;   // between the last panel and the legend
constexpr int kSquareSide = 80;  // small memories are drawn this size, or nearly
constexpr int kMostScale = 16;
constexpr int kMarkSide = 7;       // a failing cell is drawn at least this wide
constexpr int kLabelSpacing = 48;  // pixels at least between addresses on the scale

// Square panels until a row holds 64 cells, then taller ones.
int ColumnsFor(int64_t units) {
  const int exponent = static_cast<int>(std::bit_width(static_cast<uint64_t>(units - 1)));
  return std::min(kMapMostColumns, 1 << ((exponent + 1) / 2));
}

// A panel too short for that still gets its middle row, where there is room.
int RowsPerLabel(int rows, int scale) {
  int step = 1;
  while (step * scale < kLabelSpacing && step < rows) step *= 2;
  while (step >= rows && step > 1 && step / 2 * scale >= kLabelSpacing / 2) step /= 2;
  return step;
}

// The widest address on the scale, or the word "address" above it.
int AxisWidth(const MapLayout& layout) {
  char text[24];
  return std::max(TextWidth(HexAddress(layout.LastAddress(), text)), TextWidth(kMapScaleLabel));
}

// Columns across the picture's width, each as wide as the widest line; a
// column at least, so that the first ten lines are always there.
void LayOutCaption(MapLayout& layout, const MapTextSizes& text) {
  if (text.captionLines == 0) return;
  layout.captionLines = text.captionLines;
  layout.captionColumnWidth = text.captionWidth + kMapCaptionColumnGap;
  layout.width = std::max(layout.width, 2 * kMapMargin + text.captionWidth);
  const int room = layout.width - 2 * kMapMargin + kMapCaptionColumnGap;
  layout.captionColumns = std::max(1, room / layout.captionColumnWidth);
  layout.captionShown = std::min(text.captionLines, layout.captionColumns * kMapCaptionRows);
  // Columns are filled to ten lines before the next begins.
  layout.captionRows = std::min(layout.captionShown, kMapCaptionRows);
  const int rows = layout.captionRows + (layout.captionShown < text.captionLines ? 1 : 0);
  layout.captionTop = layout.height - kMapMargin + kMapCaptionGap;
  layout.height = layout.captionTop + rows * kMapCaptionLineStep + kMapMargin;
}

}  // namespace

const char* HexAddress(int64_t address, char (&text)[24]) {
  std::snprintf(text, sizeof text, "%" PRIx64, static_cast<uint64_t>(address));
  return text;
}

MapLayout LayoutFailMap(int64_t wordCount, int bits, const MapTextSizes& text) {
  MapLayout layout;
  if (bits <= 0 || wordCount <= 0) return layout;
  layout.bits = bits;
  layout.blockWords = std::max<int64_t>(1, wordCount / kMapMostUnits);
  layout.units = wordCount / layout.blockWords;
  layout.columns = ColumnsFor(layout.units);
  layout.rows = static_cast<int>((layout.units + layout.columns - 1) / layout.columns);
  layout.scale = std::clamp(kSquareSide / std::max(layout.columns, layout.rows), 1, kMostScale);
  layout.markReach = std::max(0, (kMarkSide + 1 - layout.scale) / 2);
  layout.rowsPerLabel = RowsPerLabel(layout.rows, layout.scale);
  // Each panel's frame lies a mark's reach outside its cells.
  const int edge = layout.markReach + 1;
  layout.panelTop = kMapLabelTop + kTextHeight + 2 + 4 + edge;
  // A bit number wider than its panel reaches out over the gaps.
  const int labelWidth = TextWidth("bit 7");
  const int overhang = std::max(0, labelWidth - layout.panelWidth() - 2 * edge) / 2;
  layout.firstPanelLeft = kMapMargin + AxisWidth(layout) + 3 + kMapTickLength + edge +
                          (overhang > 0 ? overhang + 4 : 0);
  layout.panelStride = std::max(layout.panelWidth() + 2 * edge, labelWidth) + kPanelGap;
  const int panelsRight = layout.PanelLeft(0) + layout.panelWidth() + edge;
  layout.legendLeft = panelsRight + kLegendGap;
  layout.legendTop = layout.panelTop;
  layout.width =
      std::max(layout.legendLeft + text.legendWidth, kMapMargin + text.titleWidth) + kMapMargin;
  layout.height = std::max(layout.panelTop + layout.panelHeight() + edge,
                           layout.legendTop + text.legendHeight) +
                  kMapMargin;
  LayOutCaption(layout, text);
  return layout;
}

}  // namespace ombrel::cli
