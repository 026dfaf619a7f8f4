// The PNG encoder of stb_image_write, behind a function of our own.
#pragma once

#include <cstdint>
#include <vector>

namespace ombrel::cli {

// A PNG file of `width` * `height` RGB pixels, with no chunk but the
// picture's own; empty when it cannot be made.
std::vector<uint8_t> EncodeRgbPng(const std::vector<uint8_t>& rgb, int width, int height);

}  // namespace ombrel::cli
