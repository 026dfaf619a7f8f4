// Memory image files: one byte per word, ascending addresses, no header.
#include "transfer/image_file.h"

#include <algorithm>
#include <cerrno>

#include "common/run_failure.h"

namespace ombrel::transfer {
namespace {

constexpr size_t kReadChunk = 1 << 16;

}  // namespace

OutputImage::~OutputImage() {
  AbandonImageTarget(target_);
}

bool OutputImage::Open(const std::string& path) {
  path_ = path;
  return OpenImageTarget(path, target_);
}

void OutputImage::Replace(std::span<const uint8_t> bytes) {
  FillImageTarget(target_, bytes, path_);
}

InputImage::~InputImage() {
  if (fd_ >= 0) CloseImageSource(fd_);
}

bool InputImage::Open(const std::string& path) {
  path_ = path;
  fd_ = OpenImageSource(path);
  return fd_ >= 0;
}

std::vector<uint8_t> InputImage::ReadUpTo(uint64_t limit) {
  std::vector<uint8_t> bytes;
  while (bytes.size() < limit) {
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(kReadChunk, limit - bytes.size()));
    const size_t had = bytes.size();
    bytes.resize(had + wanted);
    const long count = ReadImageSource(fd_, bytes.data() + had, wanted);
    if (count < 0 && errno == EINTR) {
      bytes.resize(had);
      continue;
    }
    if (count < 0) {
      const int error = errno;
      throw RunFailure(SystemErrorText("cannot read " + path_, error));
    }
    bytes.resize(had + static_cast<size_t>(count));
    if (count == 0) break;
  }
  return bytes;
}

}  // namespace ombrel::transfer
