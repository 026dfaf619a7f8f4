// The PNG encoder of stb_image_write, behind a function of our own.
#include "cli/png_encoder.h"

// The one place the library's implementation is compiled; its own warnings
// are not ours (the build compiles this file without them).
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace ombrel::cli {
namespace {

void Append(void* context, void* data, int size) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(context);
  const auto* first = static_cast<const uint8_t*>(data);
  bytes->insert(bytes->end(), first, first + size);
}

}  // namespace

std::vector<uint8_t> EncodeRgbPng(const std::vector<uint8_t>& rgb, int width, int height) {
  std::vector<uint8_t> png;
  if (!stbi_write_png_to_func(Append, &png, width, height, 3, rgb.data(), width * 3)) png.clear();
  return png;
}

}  // namespace ombrel::cli
