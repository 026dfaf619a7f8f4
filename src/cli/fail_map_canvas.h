// The fail map's drawing surface: RGB pixels and filled rectangles.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace ombrel::cli {

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// Three bytes a pixel, row by row from the top; drawing outside is clipped.
class Canvas {
 public:
  Canvas(int width, int height, Rgb background)
      : width_(std::max(width, 0)), height_(std::max(height, 0)) {
    rgb_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 3);
    Fill(0, 0, width_, height_, background);
  }

  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<uint8_t>& rgb() const { return rgb_; }

  void Fill(int x, int y, int w, int h, Rgb colour) {
    const int left = std::max(x, 0);
    const int right = std::min(x + w, width_);
    for (int row = std::max(y, 0); row < std::min(y + h, height_); ++row) {
      for (int column = left; column < right; ++column) Put(column, row, colour);
    }
  }

  // A frame one pixel wide just outside the rectangle.
  void Frame(int x, int y, int w, int h, Rgb colour) {
    Fill(x - 1, y - 1, w + 2, 1, colour);
    Fill(x - 1, y + h, w + 2, 1, colour);
    Fill(x - 1, y, 1, h, colour);
    Fill(x + w, y, 1, h, colour);
  }

 private:
  void Put(int x, int y, Rgb colour) {
    const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width_) + x) * 3;
    rgb_[at] = colour.r;
    rgb_[at + 1] = colour.g;
    rgb_[at + 2] = colour.b;
  }

  int width_;
  int height_;
  std::vector<uint8_t> rgb_;
};

}  // namespace ombrel::cli
