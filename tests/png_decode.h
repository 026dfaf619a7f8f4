// PNG files as the tests read them back: pixels through stb_image, chunks by hand.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ombrel::test {

struct DecodedPng {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;                  // three bytes a pixel
  std::map<std::string, std::string> texts;  // tEXt keyword -> text
  bool chunksValid = false;                  // every chunk's CRC matched
  std::vector<std::string> chunkOrder;       // chunk types in file order

  uint32_t Pixel(int x, int y) const;  // 0xRRGGBB
};

// Decodes `bytes`; width 0 when stb_image cannot.
DecodedPng DecodePng(const std::string& bytes);

}  // namespace ombrel::test
