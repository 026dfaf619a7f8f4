// PNG files as the tests read them back: pixels through stb_image, chunks by hand.
#include "png_decode.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

namespace ombrel::test {
namespace {

uint32_t BigEndian(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

// Bit by bit, unlike the table the tool uses.
uint32_t SlowCrc(const std::string& bytes, size_t at, size_t count) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < count; ++i) {
    crc ^= static_cast<uint8_t>(bytes[at + i]);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

void ReadChunks(const std::string& bytes, DecodedPng& png) {
  png.chunksValid = bytes.size() >= 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
  size_t at = 8;
  while (png.chunksValid && at + 12 <= bytes.size()) {
    const uint32_t length = BigEndian(bytes, at);
    if (at + 12 + length > bytes.size()) {
      png.chunksValid = false;
      break;
    }
    const std::string type = bytes.substr(at + 4, 4);
    png.chunkOrder.push_back(type);
    if (SlowCrc(bytes, at + 4, 4 + length) != BigEndian(bytes, at + 8 + length)) {
      png.chunksValid = false;
    }
    if (type == "tEXt") {
      const std::string data = bytes.substr(at + 8, length);
      const size_t zero = data.find('\0');
      if (zero != std::string::npos) png.texts[data.substr(0, zero)] = data.substr(zero + 1);
    }
    at += 12 + length;
  }
}

}  // namespace

uint32_t DecodedPng::Pixel(int x, int y) const {
  const size_t at =
      (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
  return (uint32_t{rgb[at]} << 16) | (uint32_t{rgb[at + 1]} << 8) | rgb[at + 2];
}

DecodedPng DecodePng(const std::string& bytes) {
  DecodedPng png;
  int channels = 0;
  stbi_uc* pixels =
      stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                            static_cast<int>(bytes.size()), &png.width, &png.height, &channels, 3);
  if (pixels == nullptr) {
    png.width = png.height = 0;
    return png;
  }
  png.rgb.assign(pixels, pixels + static_cast<size_t>(png.width) * png.height * 3);
  stbi_image_free(pixels);
  ReadChunks(bytes, png);
  return png;
}

}  // namespace ombrel::test
