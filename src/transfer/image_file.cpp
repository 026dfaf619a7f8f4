// Memory image files: one byte per word, ascending addresses, no header.
#include "transfer/image_file.h"

#include <algorithm>
#include <cerrno>

#include "common/interrupt_signal.h"
#include "common/notice.h"
#include "common/run_failure.h"

namespace ombrel::transfer {
namespace {

constexpr size_t kReadChunk = 1 << 16;

// An open that a signal cut short (a FIFO that no one has opened at the
// other end yet) ends the run as interrupted, before the command can say
// that the file cannot be opened.
bool OpenedUnlessInterrupted(bool opened) {
  if (const int signalNumber = opened ? 0 : PendingInterrupt()) {
    throw RunFailure(InterruptedBy(signalNumber), 128 + signalNumber);
  }
  return opened;
}

}  // namespace

OutputImage::~OutputImage() {
  AbandonImageTarget(target_);
}

bool OutputImage::Open(const std::string& path) {
  path_ = path;
  return OpenedUnlessInterrupted(OpenImageTarget(path, target_));
}

void OutputImage::Replace(std::span<const uint8_t> bytes) {
  FillImageTarget(target_, bytes, path_);
  // A stream cut short by the signal has already said so.
  if (const int signalNumber = PendingInterrupt()) {
    throw RunFailure(InterruptedBy(signalNumber) + "; " + path_ + " was written whole",
                     128 + signalNumber);
  }
}

InputImage::~InputImage() {
  if (fd_ >= 0) CloseImageSource(fd_);
}

bool InputImage::Open(const std::string& path) {
  path_ = path;
  fd_ = OpenImageSource(path);
  return OpenedUnlessInterrupted(fd_ >= 0);
}

std::vector<uint8_t> InputImage::ReadUpTo(uint64_t limit) {
  std::vector<uint8_t> bytes;
  while (bytes.size() < limit) {
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(kReadChunk, limit - bytes.size()));
    const size_t had = bytes.size();
    bytes.resize(had + wanted);
    const size_t count = ReadSome(bytes.data() + had, wanted);
    bytes.resize(had + count);
    if (count == 0) break;
  }
  return bytes;
}

size_t InputImage::ReadSome(uint8_t* into, size_t most) {
  const long count = ReadImageSource(fd_, into, most);
  if (count < 0) {
    const int error = errno;
    throw RunFailure(SystemErrorText("cannot read " + path_, error));
  }
  return static_cast<size_t>(count);
}

}  // namespace ombrel::transfer
