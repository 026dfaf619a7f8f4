// The formats an image file can have, and the one this run reads and writes.
#include "image/image_format.h"

#include <stdexcept>

#include "image/intel_hex.h"
#include "image/readmem_hex.h"
#include "image/s_records.h"

namespace ombrel::image {
namespace {

constexpr ImageCodec kIntelHex{ReadIntelHex, WriteIntelHex};
constexpr ImageCodec kSRecords{ReadSRecords, WriteSRecords};
constexpr ImageCodec kReadmemHex{ReadReadmemHex, WriteReadmemHex};

// Each thread's own: a board of the library runs on the thread that called it.
constinit thread_local ImageFormat chosenFormat = ImageFormat::kBin;

}  // namespace

std::optional<ImageFormat> ImageFormatNamed(std::string_view name) {
  if (name == "bin") return ImageFormat::kBin;
  if (name == "ihex") return ImageFormat::kIhex;
  if (name == "srec") return ImageFormat::kSrec;
  if (name == "mem") return ImageFormat::kMem;
  return std::nullopt;
}

std::vector<WordRun> ImageCodec::read(std::string_view text, const ImageLimits& limits) const {
  TextInMemory source(text);
  return readFrom(source, limits);
}

const ImageCodec& CodecOf(ImageFormat format) {
  switch (format) {
    case ImageFormat::kIhex:
      return kIntelHex;
    case ImageFormat::kSrec:
      return kSRecords;
    case ImageFormat::kMem:
      return kReadmemHex;
    case ImageFormat::kBin:
      break;
  }
  throw std::invalid_argument("raw binary images have no text codec");
}

void ChooseImageFormat(ImageFormat format) {
  chosenFormat = format;
}

ImageFormat ChosenImageFormat() {
  return chosenFormat;
}

}  // namespace ombrel::image
