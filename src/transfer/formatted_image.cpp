// Image files in a text format on the module's side: their words into the
// memory, and a range's words into a file.
#include "transfer/formatted_image.h"

#include <algorithm>
#include <string_view>

#include "common/progress_line.h"
#include "link/memory_frames.h"
#include "link/module_geometry.h"

namespace ombrel::transfer {

namespace {

// The file as the codecs read it: piece by piece, each read ending the run
// on a signal.
class ImageText : public image::TextSource {
 public:
  explicit ImageText(InputImage& image) : image_(image) {}
  size_t Read(char* into, size_t most) override {
    return image_.ReadSome(reinterpret_cast<uint8_t*>(into), most);
  }

 private:
  InputImage& image_;
};

}  // namespace

std::vector<image::WordRun> ReadFormattedImage(InputImage& image, image::ImageFormat format,
                                               const image::ImageLimits& limits) {
  ImageText text(image);
  return CodecOf(format).readFrom(text, limits);
}

void WriteWordRuns(std::span<const image::WordRun> runs, uint32_t base) {
  uint64_t total = 0;
  for (const image::WordRun& run : runs) total += run.words.size();
  ProgressLine progress("writing", total);
  uint64_t done = 0;
  int32_t values[link::kWordsPerRun];
  for (const image::WordRun& run : runs) {
    link::WriteWordAt(static_cast<int32_t>(run.address), run.words[0], base);
    ++done;
    // The rest in batches of next-word frames, which a batching backend
    // sends together.
    for (size_t i = 1; i < run.words.size();) {
      const size_t count = std::min(run.words.size() - i, link::kWordsPerRun);
      std::copy_n(run.words.begin() + static_cast<std::ptrdiff_t>(i), count, values);
      link::WriteNextWords(std::span(values, count), base);
      i += count;
      done += count;
      progress.Tick(done);
    }
  }
}

std::string FormattedImage(image::ImageFormat format, uint32_t start,
                           std::span<const uint8_t> words) {
  return CodecOf(format).write(start, words, link::moduleGeometry.dataWidth);
}

}  // namespace ombrel::transfer
