// Text in the fail map: stb_easy_font's segment font, drawn as rectangles.
#include "cli/fail_map_font.h"

#include <cstring>
#include <string>
#include <vector>

// The one place the font's code is compiled; its own warnings are not ours
// (the build compiles this file without them).
#include <stb/stb_easy_font.h>

namespace ombrel::cli {
namespace {

// Each quad is four vertices of 16 bytes (x, y, z as floats, a colour); the
// font gives quads of whole pixels.
constexpr size_t kVertexBytes = 16;
constexpr size_t kQuadBytes = 4 * kVertexBytes;
constexpr size_t kMostQuadsPerCharacter = 11;  // '@', '&' and their like

std::string Printable(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    if (c < 32 || c > 126) c = '?';
  }
  return line;
}

float VertexCoordinate(const std::vector<char>& quads, size_t at) {
  float value;
  std::memcpy(&value, quads.data() + at, sizeof value);
  return value;
}

}  // namespace

int TextWidth(std::string_view text, int scale) {
  std::string line = Printable(text);
  return stb_easy_font_width(line.data()) * scale;
}

void DrawText(Canvas& canvas, int x, int y, std::string_view text, Rgb colour, int scale) {
  std::string line = Printable(text);
  std::vector<char> quads((line.size() + 1) * kMostQuadsPerCharacter * kQuadBytes);
  const int count =
      stb_easy_font_print(0, 0, line.data(), nullptr, quads.data(), static_cast<int>(quads.size()));
  for (int q = 0; q < count; ++q) {
    const size_t first = static_cast<size_t>(q) * kQuadBytes;
    const size_t third = first + 2 * kVertexBytes;
    const int left = static_cast<int>(VertexCoordinate(quads, first));
    const int top = static_cast<int>(VertexCoordinate(quads, first + 4));
    const int right = static_cast<int>(VertexCoordinate(quads, third));
    const int bottom = static_cast<int>(VertexCoordinate(quads, third + 4));
    canvas.Fill(x + left * scale, y + top * scale, (right - left) * scale, (bottom - top) * scale,
                colour);
  }
}

}  // namespace ombrel::cli
