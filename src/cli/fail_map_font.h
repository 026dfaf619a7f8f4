// Text in the fail map: stb_easy_font's segment font, drawn as rectangles.
#pragma once

#include <string_view>

#include "cli/fail_map_canvas.h"

namespace ombrel::cli {

// A line's height above the baseline at scale 1 (letters such as 'g' reach
// two pixels below it).
inline constexpr int kTextHeight = 7;

// The width in pixels of one line of printable ASCII at `scale`.
int TextWidth(std::string_view text, int scale = 1);

// One line with its top left corner at (x, y); other characters show as '?'.
void DrawText(Canvas& canvas, int x, int y, std::string_view text, Rgb colour, int scale = 1);

}  // namespace ombrel::cli
