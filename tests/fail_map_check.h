// The fail map read back from its pixels: panels cell by cell, marks, and words of text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cli/fail_map.h"
#include "png_decode.h"

namespace ombrel::test {

uint32_t Packed(const cli::Rgb& colour);

// What one cell of a panel should show: its colour, and whether it failed
// (and so is drawn as a mark over its neighbours).
struct ExpectedCell {
  uint32_t colour;
  bool failing = false;
};
using ExpectedCells = std::function<ExpectedCell(int64_t unit, int bit)>;

// Every pixel of every panel: a cell's own pixels in its colour, except
// where a failing neighbour's mark covers a cell that passed; each mark
// (the cell and `markReach` pixels around it) in a failing cell's colour;
// the room between the cells and the frame white where no mark reaches;
// the frame itself. Reports the first few wrong pixels.
void ExpectPanels(const DecodedPng& png, const cli::MapLayout& layout,
                  const ExpectedCells& expected);

// The top left corners of `text` where it stands as a whole (nothing of
// the text colour just around it), as the map's font draws it at scale 1.
std::vector<std::pair<int, int>> FindText(const DecodedPng& png, const std::string& text);

}  // namespace ombrel::test
