// The fail map read back from its pixels: panels cell by cell, marks, and words of text.
#include "fail_map_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_map>

#include "cli/fail_map_font.h"

namespace ombrel::test {
namespace {

using Marks = std::unordered_map<int64_t, std::vector<uint32_t>>;  // pixel -> colours

int64_t PixelIndex(const DecodedPng& png, int x, int y) {
  return int64_t{y} * png.width + x;
}

bool Holds(const std::vector<uint32_t>& colours, uint32_t colour) {
  return std::find(colours.begin(), colours.end(), colour) != colours.end();
}

Marks MarksOf(const DecodedPng& png, const cli::MapLayout& layout, const ExpectedCells& expected) {
  Marks marks;
  const int reach = layout.markReach;
  for (int bit = 0; bit < layout.bits; ++bit) {
    for (int64_t unit = 0; unit < layout.units; ++unit) {
      const ExpectedCell cell = expected(unit, bit);
      if (!cell.failing) continue;
      const int left = layout.UnitLeft(unit, bit) - reach;
      const int top = layout.UnitTop(unit) - reach;
      const int side = layout.scale + 2 * reach;
      for (int y = top; y < top + side; ++y) {
        for (int x = left; x < left + side; ++x)
          marks[PixelIndex(png, x, y)].push_back(cell.colour);
      }
    }
  }
  return marks;
}

class PixelChecker {
 public:
  explicit PixelChecker(const DecodedPng& png) : png_(png) {}
  ~PixelChecker() { EXPECT_EQ(wrong_, 0) << "wrong pixels"; }

  void Expect(int x, int y, bool right, const std::string& what) {
    if (right || ++wrong_ > 5) return;
    ADD_FAILURE() << "pixel (" << x << ", " << y << ") " << std::hex << png_.Pixel(x, y) << ": not "
                  << what;
  }

 private:
  const DecodedPng& png_;
  int wrong_ = 0;
};

}  // namespace

uint32_t Packed(const cli::Rgb& colour) {
  return (uint32_t{colour.r} << 16) | (uint32_t{colour.g} << 8) | colour.b;
}

void ExpectPanels(const DecodedPng& png, const cli::MapLayout& layout,
                  const ExpectedCells& expected) {
  ASSERT_EQ(png.width, layout.width);
  ASSERT_EQ(png.height, layout.height);
  const Marks marks = MarksOf(png, layout, expected);
  PixelChecker check(png);
  const int reach = layout.markReach;
  const auto markAt = [&](int x, int y) -> const std::vector<uint32_t>* {
    const auto found = marks.find(PixelIndex(png, x, y));
    return found == marks.end() ? nullptr : &found->second;
  };
  for (int bit = 0; bit < layout.bits; ++bit) {
    for (int64_t unit = 0; unit < layout.units; ++unit) {
      const ExpectedCell cell = expected(unit, bit);
      for (int y = layout.UnitTop(unit); y < layout.UnitTop(unit) + layout.scale; ++y) {
        for (int x = layout.UnitLeft(unit, bit); x < layout.UnitLeft(unit, bit) + layout.scale;
             ++x) {
          const uint32_t got = png.Pixel(x, y);
          const std::vector<uint32_t>* mark = cell.failing ? nullptr : markAt(x, y);
          check.Expect(
              x, y, mark ? Holds(*mark, got) : got == cell.colour,
              "the colour of bit " + std::to_string(bit) + " of cell " + std::to_string(unit));
        }
      }
    }
    // The room around the cells, and the frame around that.
    const int left = layout.PanelLeft(bit) - reach - 1;
    const int top = layout.panelTop - reach - 1;
    const int right = layout.PanelLeft(bit) + layout.panelWidth() + reach;
    const int bottom = layout.panelTop + layout.panelHeight() + reach;
    for (int y = top; y <= bottom; ++y) {
      for (int x = left; x <= right; ++x) {
        const bool frame = x == left || x == right || y == top || y == bottom;
        const bool cells = x >= layout.PanelLeft(bit) &&
                           x < layout.PanelLeft(bit) + layout.panelWidth() &&
                           y >= layout.panelTop && y < layout.panelTop + layout.panelHeight();
        if (cells) continue;
        const uint32_t got = png.Pixel(x, y);
        if (frame) {
          check.Expect(x, y, got == Packed(cli::map_ink::kFrame), "the frame");
        } else if (const std::vector<uint32_t>* mark = markAt(x, y)) {
          check.Expect(x, y, Holds(*mark, got), "a mark");
        } else {
          check.Expect(x, y, got == Packed(cli::map_ink::kBackground), "white");
        }
      }
    }
  }
}

std::vector<std::pair<int, int>> FindText(const DecodedPng& png, const std::string& text) {
  constexpr int kRoom = 3;  // pixels around the text that hold none of it
  const int width = cli::TextWidth(text) + 2 * kRoom;
  const int height = cli::kTextHeight + 2 + 2 * kRoom;
  cli::Canvas glyphs(width, height, cli::map_ink::kBackground);
  cli::DrawText(glyphs, kRoom, kRoom, text, cli::map_ink::kText);
  // The text's own pixels first: most places fail on the first of them.
  std::vector<std::pair<int, int>> inked;
  std::vector<std::pair<int, int>> clear;
  for (int dy = 0; dy < height; ++dy) {
    for (int dx = 0; dx < width; ++dx) {
      const size_t at = (static_cast<size_t>(dy) * width + dx) * 3;
      (glyphs.rgb()[at] == cli::map_ink::kText.r ? inked : clear).emplace_back(dx, dy);
    }
  }
  const uint32_t ink = Packed(cli::map_ink::kText);
  std::vector<std::pair<int, int>> found;
  for (int y = 0; y + height <= png.height; ++y) {
    for (int x = 0; x + width <= png.width; ++x) {
      const auto is = [&](bool want) {
        return [&, want](const std::pair<int, int>& d) {
          return (png.Pixel(x + d.first, y + d.second) == ink) == want;
        };
      };
      if (std::all_of(inked.begin(), inked.end(), is(true)) &&
          std::all_of(clear.begin(), clear.end(), is(false))) {
        found.emplace_back(x + kRoom, y + kRoom);
      }
    }
  }
  return found;
}

}  // namespace ombrel::test
