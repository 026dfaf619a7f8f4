// PNG files of RGB pixels, with text chunks that say what the picture shows.
#include "cli/png_file.h"

#include <array>
#include <stdexcept>

#include "cli/png_encoder.h"

namespace ombrel::cli {
namespace {

constexpr size_t kSignatureBytes = 8;
constexpr size_t kHeaderChunkBytes = 4 + 4 + 13 + 4;  // length, type, data, CRC

std::array<uint32_t, 256> CrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

void PutBigEndian(std::vector<uint8_t>& bytes, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    bytes.push_back(static_cast<uint8_t>(value >> shift));
}

// Length, "tEXt", keyword, a zero byte, the text, and the CRC of type and data.
std::vector<uint8_t> TextChunk(const PngText& text) {
  std::vector<uint8_t> chunk;
  const uint32_t length = static_cast<uint32_t>(text.first.size() + 1 + text.second.size());
  PutBigEndian(chunk, length);
  for (char c : std::string("tEXt") + text.first) chunk.push_back(static_cast<uint8_t>(c));
  chunk.push_back(0);
  for (char c : text.second) chunk.push_back(static_cast<uint8_t>(c));
  PutBigEndian(chunk, PngCrc(chunk.data() + 4, chunk.size() - 4));
  return chunk;
}

}  // namespace

uint32_t PngCrc(const uint8_t* bytes, size_t count, uint32_t crc) {
  static const std::array<uint32_t, 256> table = CrcTable();
  crc = ~crc;
  for (size_t i = 0; i < count; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

std::vector<uint8_t> EncodePng(const std::vector<uint8_t>& rgb, int width, int height,
                               const std::vector<PngText>& texts) {
  std::vector<uint8_t> png = EncodeRgbPng(rgb, width, height);
  if (png.size() < kSignatureBytes + kHeaderChunkBytes) {
    throw std::runtime_error("the PNG encoder gave no picture");
  }
  std::vector<uint8_t> chunks;
  for (const PngText& text : texts) {
    const std::vector<uint8_t> chunk = TextChunk(text);
    chunks.insert(chunks.end(), chunk.begin(), chunk.end());
  }
  png.insert(png.begin() + kSignatureBytes + kHeaderChunkBytes, chunks.begin(), chunks.end());
  return png;
}

}  // namespace ombrel::cli
