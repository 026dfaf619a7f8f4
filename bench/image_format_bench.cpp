// Time and file size of each text image format for a large memory: writing
// a range's file and reading it back, in-process, per word.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/image_format.h"

namespace {

using namespace ombrel;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

// Usage: ombrel_image_format_bench [ADDRESS_WIDTH [REPEATS]]
int main(int argc, char** argv) {
  const int addressWidth = argc > 1 ? std::atoi(argv[1]) : 20;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
  const uint32_t words = 1u << addressWidth;
  std::vector<uint8_t> memory(words);
  uint32_t state = 1;
  for (uint8_t& word : memory) {
    state = state * 214013u + 2531011u;
    word = static_cast<uint8_t>(state >> 16);
  }
  const image::ImageLimits limits{"bench", 0, words - 1, 8, true};
  std::printf("%u words of 8 bits, best of %d runs\n", words, repeats);
  std::printf("format  file bytes  write ns/word  read ns/word\n");
  const struct {
    const char* name;
    image::ImageFormat format;
  } formats[] = {{"ihex", image::ImageFormat::kIhex},
                 {"srec", image::ImageFormat::kSrec},
                 {"mem", image::ImageFormat::kMem}};
  for (const auto& entry : formats) {
    const image::ImageCodec& codec = image::CodecOf(entry.format);
    double bestWrite = 1e9, bestRead = 1e9;
    std::string text;
    for (int i = 0; i < repeats; ++i) {
      Clock::time_point start = Clock::now();
      text = codec.write(0, memory, 8);
      bestWrite = std::min(bestWrite, Seconds(start));
      start = Clock::now();
      const std::vector<image::WordRun> runs = codec.read(text, limits);
      bestRead = std::min(bestRead, Seconds(start));
      if (runs.size() != 1 || runs[0].words != memory) {
        std::fprintf(stderr, "%s: the file does not read back as the memory\n", entry.name);
        return 1;
      }
    }
    std::printf("%-6s  %10zu  %13.1f  %12.1f\n", entry.name, text.size(), bestWrite * 1e9 / words,
                bestRead * 1e9 / words);
  }
  return 0;
}
