// Memory image files: one byte per word, ascending addresses, no header.
#include "transfer/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/run_failure.h"

namespace ombrel::transfer {
namespace {

constexpr size_t kReadChunk = 1 << 16;

}  // namespace

OutputImage::~OutputImage() {
  if (fd_ >= 0) close(fd_);
  if (created_ && !replaced_) unlink(path_.c_str());
}

bool OutputImage::Open(const std::string& path) {
  path_ = path;
  fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd_ >= 0) {
    created_ = true;
    return true;
  }
  if (errno != EEXIST) return false;
  fd_ = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  return fd_ >= 0;
}

void OutputImage::Replace(std::span<const uint8_t> bytes) {
  // A pipe or terminal (-/dev/stdout) takes the bytes as they are.
  struct stat info {};
  if (fstat(fd_, &info) != 0) throw RunFailure(SystemErrorText("cannot stat " + path_, errno));
  if (S_ISREG(info.st_mode) && ftruncate(fd_, 0) != 0) {
    throw RunFailure(SystemErrorText("cannot truncate " + path_, errno));
  }
  replaced_ = true;
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = write(fd_, bytes.data() + written, bytes.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) throw RunFailure(SystemErrorText("cannot write " + path_, errno));
    written += static_cast<size_t>(count);
  }
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) throw RunFailure(SystemErrorText("cannot close " + path_, errno));
}

InputImage::~InputImage() {
  if (fd_ >= 0) close(fd_);
}

bool InputImage::Open(const std::string& path) {
  path_ = path;
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return fd_ >= 0;
}

std::vector<uint8_t> InputImage::ReadUpTo(uint64_t limit) {
  std::vector<uint8_t> bytes;
  while (bytes.size() < limit) {
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(kReadChunk, limit - bytes.size()));
    const size_t had = bytes.size();
    bytes.resize(had + wanted);
    const ssize_t count = read(fd_, bytes.data() + had, wanted);
    if (count < 0 && errno == EINTR) {
      bytes.resize(had);
      continue;
    }
    if (count < 0) throw RunFailure(SystemErrorText("cannot read " + path_, errno));
    bytes.resize(had + static_cast<size_t>(count));
    if (count == 0) break;
  }
  return bytes;
}

}  // namespace ombrel::transfer
