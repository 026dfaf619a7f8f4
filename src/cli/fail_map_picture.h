// The fail map drawn: title, panels of cells, marks, the address scale and the legend.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/fail_map_canvas.h"
#include "cli/fail_map_layout.h"

namespace ombrel::cli {

// How one cell of a panel is drawn: in its colour, and as a mark when it failed.
struct CellLook {
  Rgb colour;
  bool failing = false;
};

struct LegendEntry {
  Rgb colour;
  std::string meaning;
};

// The words of the picture.
struct MapTexts {
  std::string title;
  std::vector<LegendEntry> legend;
  std::vector<std::string> notes;    // how to read it, below the legend
  std::vector<std::string> caption;  // the run's verdicts, under everything
};

using CellLooks = std::function<CellLook(int64_t unit, int bit)>;

MapLayout LayoutFailMapPicture(int64_t wordCount, int bits, const MapTexts& texts);

Canvas DrawFailMap(const MapLayout& layout, const MapTexts& texts, const CellLooks& looks);

// The colours of what is not a cell.
namespace map_ink {
inline constexpr Rgb kBackground{255, 255, 255};
inline constexpr Rgb kText{33, 33, 33};
inline constexpr Rgb kFrame{97, 97, 97};
}  // namespace map_ink

}  // namespace ombrel::cli
