// The fail map drawn: title, panels of cells, marks, the address scale and the legend.
#include "cli/fail_map_picture.h"

#include <algorithm>
#include <string>

#include "cli/fail_map_font.h"

namespace ombrel::cli {
namespace {

constexpr int kSwatchSide = 11;
constexpr int kLegendLineStep = 17;
constexpr int kNoteLineStep = 12;
constexpr int kNotesGap = 10;  // between the colours and the notes
constexpr int kSwatchTextGap = 7;

struct FailingCell {
  int64_t unit;
  int bit;
  Rgb colour;
};

MapTextSizes MeasureTexts(const MapTexts& texts) {
  MapTextSizes sizes;
  sizes.titleWidth = TextWidth(texts.title, kMapTitleScale);
  for (const LegendEntry& entry : texts.legend) {
    sizes.legendWidth =
        std::max(sizes.legendWidth, kSwatchSide + kSwatchTextGap + TextWidth(entry.meaning));
  }
  for (const std::string& note : texts.notes) {
    sizes.legendWidth = std::max(sizes.legendWidth, TextWidth(note));
  }
  sizes.legendHeight = static_cast<int>(texts.legend.size()) * kLegendLineStep;
  if (!texts.notes.empty()) {
    sizes.legendHeight += kNotesGap + static_cast<int>(texts.notes.size()) * kNoteLineStep;
  }
  for (const std::string& line : texts.caption) {
    sizes.captionWidth = std::max(sizes.captionWidth, TextWidth(line));
  }
  sizes.captionLines = static_cast<int>(texts.caption.size());
  return sizes;
}

void DrawRightAligned(Canvas& canvas, int right, int y, const std::string& text) {
  DrawText(canvas, right - TextWidth(text), y, text, map_ink::kText);
}

// "address" over the scale, "bit N" over each panel.
void DrawHeadings(Canvas& canvas, const MapLayout& layout, const MapTexts& texts) {
  DrawText(canvas, kMapMargin, kMapMargin, texts.title, map_ink::kText, kMapTitleScale);
  const int axisRight = layout.firstPanelLeft - layout.markReach - 1 - 3 - kMapTickLength;
  DrawRightAligned(canvas, axisRight, kMapLabelTop, kMapScaleLabel);
  for (int bit = 0; bit < layout.bits; ++bit) {
    const std::string label = "bit " + std::to_string(bit);
    const int centre = layout.PanelLeft(bit) + layout.panelWidth() / 2;
    DrawText(canvas, centre - TextWidth(label) / 2, kMapLabelTop, label, map_ink::kText);
  }
}

// The address of each labelled row's first word, and the last address at
// the bottom when there is room for it.
void DrawAddressScale(Canvas& canvas, const MapLayout& layout) {
  const int tickLeft = layout.firstPanelLeft - layout.markReach - 1 - kMapTickLength;
  const int textRight = tickLeft - 3;
  char text[24];
  int lastLabelTop = 0;
  for (int row = 0; row < layout.rows; row += layout.rowsPerLabel) {
    const int y = layout.panelTop + row * layout.scale;
    canvas.Fill(tickLeft, y, kMapTickLength, 1, map_ink::kFrame);
    lastLabelTop = std::max(y - kTextHeight / 2, layout.panelTop);
    DrawRightAligned(canvas, textRight, lastLabelTop, HexAddress(layout.RowAddress(row), text));
  }
  const int bottom = layout.panelTop + layout.panelHeight() - 1;
  if (bottom - kTextHeight + 1 >= lastLabelTop + kTextHeight + 5) {
    canvas.Fill(tickLeft, bottom, kMapTickLength, 1, map_ink::kFrame);
    DrawRightAligned(canvas, textRight, bottom - kTextHeight + 1,
                     HexAddress(layout.LastAddress(), text));
  }
}

// Every cell in its colour, then each failing one's mark, then the failing
// cells once more, so that a mark never hides a neighbour that failed.
void DrawPanels(Canvas& canvas, const MapLayout& layout, const CellLooks& looks) {
  std::vector<FailingCell> failing;
  const int side = layout.scale;
  const int reach = layout.markReach;
  for (int bit = 0; bit < layout.bits; ++bit) {
    canvas.Frame(layout.PanelLeft(bit) - reach, layout.panelTop - reach,
                 layout.panelWidth() + 2 * reach, layout.panelHeight() + 2 * reach,
                 map_ink::kFrame);
    for (int64_t unit = 0; unit < layout.units; ++unit) {
      const CellLook look = looks(unit, bit);
      canvas.Fill(layout.UnitLeft(unit, bit), layout.UnitTop(unit), side, side, look.colour);
      if (look.failing) failing.push_back({unit, bit, look.colour});
    }
  }
  for (const FailingCell& cell : failing) {
    canvas.Fill(layout.UnitLeft(cell.unit, cell.bit) - reach, layout.UnitTop(cell.unit) - reach,
                side + 2 * reach, side + 2 * reach, cell.colour);
  }
  for (const FailingCell& cell : failing) {
    canvas.Fill(layout.UnitLeft(cell.unit, cell.bit), layout.UnitTop(cell.unit), side, side,
                cell.colour);
  }
}

void DrawLegend(Canvas& canvas, const MapLayout& layout, const MapTexts& texts) {
  int y = layout.legendTop;
  for (const LegendEntry& entry : texts.legend) {
    canvas.Fill(layout.legendLeft, y, kSwatchSide, kSwatchSide, entry.colour);
    canvas.Frame(layout.legendLeft, y, kSwatchSide, kSwatchSide, map_ink::kFrame);
    DrawText(canvas, layout.legendLeft + kSwatchSide + kSwatchTextGap,
             y + (kSwatchSide - kTextHeight) / 2, entry.meaning, map_ink::kText);
    y += kLegendLineStep;
  }
  y += kNotesGap;
  for (const std::string& note : texts.notes) {
    DrawText(canvas, layout.legendLeft, y, note, map_ink::kText);
    y += kNoteLineStep;
  }
}

// Column by column, then the count of the lines left out.
void DrawCaption(Canvas& canvas, const MapLayout& layout, const MapTexts& texts) {
  for (int i = 0; i < layout.captionShown; ++i) {
    const int column = i / layout.captionRows;
    const int row = i % layout.captionRows;
    DrawText(canvas, kMapMargin + column * layout.captionColumnWidth,
             layout.captionTop + row * kMapCaptionLineStep, texts.caption[static_cast<size_t>(i)],
             map_ink::kText);
  }
  const int left = layout.captionLines - layout.captionShown;
  if (left > 0) {
    DrawText(canvas, kMapMargin, layout.captionTop + layout.captionRows * kMapCaptionLineStep,
             "and " + std::to_string(left) + " more", map_ink::kText);
  }
}

}  // namespace

MapLayout LayoutFailMapPicture(int64_t wordCount, int bits, const MapTexts& texts) {
  return LayoutFailMap(wordCount, bits, MeasureTexts(texts));
}

Canvas DrawFailMap(const MapLayout& layout, const MapTexts& texts, const CellLooks& looks) {
  Canvas canvas(layout.width, layout.height, map_ink::kBackground);
  if (layout.bits == 0) return canvas;
  DrawHeadings(canvas, layout, texts);
  DrawPanels(canvas, layout, looks);
  DrawAddressScale(canvas, layout);
  DrawLegend(canvas, layout, texts);
  DrawCaption(canvas, layout, texts);
  return canvas;
}

}  // namespace ombrel::cli
