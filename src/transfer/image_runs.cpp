// The words of an image file as runs of addresses, in the run's format, for
// writing and comparing.
#include "transfer/image_runs.h"

#include "image/image_format.h"
#include "link/module_geometry.h"
#include "transfer/formatted_image.h"

namespace ombrel::transfer {

ImageWords ReadBinaryImageWords(InputImage& image, uint32_t start, uint64_t limit) {
  ImageWords result;
  // One byte past the limit tells a file that goes on from one that ends there.
  std::vector<uint8_t> bytes = image.ReadUpTo(limit + 1);
  if (bytes.size() > limit) {
    result.beyondLimit = true;
    bytes.resize(limit);
  }
  if (!bytes.empty()) result.runs.push_back({start, std::move(bytes)});
  return result;
}

ImageWords ReadImageWords(InputImage& image, const std::string& fileName, uint32_t first,
                          uint32_t last, bool wholeMemory) {
  const image::ImageFormat format = image::ChosenImageFormat();
  if (format == image::ImageFormat::kBin) {
    return ReadBinaryImageWords(image, first, static_cast<uint64_t>(last - first) + 1);
  }
  const image::ImageLimits limits{fileName, first, last, link::moduleGeometry.dataWidth,
                                  wholeMemory};
  return {ReadFormattedImage(image, format, limits), false};
}

}  // namespace ombrel::transfer
