// Image files on POSIX systems: a new image is written beside the old one,
// synced, and renamed over it, so a failure part-way leaves the old one whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "common/run_failure.h"
#include "transfer/image_target.h"

namespace ombrel::transfer {
namespace {

// As the kernel's limit on links followed while resolving one name.
constexpr int kMostLinksFollowed = 40;

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool SameFile(const std::string& first, const std::string& second) {
  struct stat a {
  }, b{};
  return stat(first.c_str(), &a) == 0 && stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// Follows a chain of symbolic links to the name it ends at, which need not
// exist; `path` itself when it is no link.
bool FinalName(const std::string& path, std::string& name) {
  name = path;
  for (int hop = 0; hop < kMostLinksFollowed; ++hop) {
    struct stat info {};
    if (lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
    std::string text(PATH_MAX, '\0');
    const ssize_t length = readlink(name.c_str(), text.data(), text.size());
    if (length < 0) return false;
    text.resize(static_cast<size_t>(length));
    name = text.starts_with('/') ? text : FolderOf(name) + "/" + text;
  }
  errno = ELOOP;
  return false;
}

// The file an existing ordinary name leads to, when it lies in the same
// folder as the name; empty otherwise.
std::string TargetInSameFolder(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return "";
  if (!S_ISLNK(info.st_mode)) return path;
  const std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr),
                                                         &std::free);
  if (!real) return "";
  const std::string target = real.get();
  return SameFile(FolderOf(target), FolderOf(path)) ? target : "";
}

// Takes the error number already read: nothing allocates before errno is copied.
[[noreturn]] void Fail(const char* what, const std::string& shownPath, int error) {
  throw RunFailure(SystemErrorText(std::string(what) + " " + shownPath, error));
}

void WriteAll(int fd, std::span<const uint8_t> bytes, const std::string& shownPath) {
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = write(fd, bytes.data() + written, bytes.size() - written);
    const int error = errno;
    if (count < 0 && error == EINTR) continue;
    if (count < 0) Fail("cannot write", shownPath, error);
    // A write that takes nothing sets no errno; it would repeat forever.
    if (count == 0) throw RunFailure("cannot write " + shownPath + ": no byte was taken");
    written += static_cast<size_t>(count);
  }
}

// fsync fails with EINVAL on pipes and terminals, which have nothing to make durable.
void SyncFile(int fd, const std::string& shownPath) {
  if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS) Fail("cannot sync", shownPath, errno);
}

void SyncFolder(const std::string& folder, const std::string& shownPath) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // the rename is done; only its durability is unsure
  const bool synced = fsync(fd) == 0 || errno == EINVAL;
  const int error = errno;
  close(fd);
  if (!synced) Fail("cannot sync the folder of", shownPath, error);
}

void CloseTarget(ImageTarget& target, const std::string& shownPath) {
  const int fd = target.fd;
  target.fd = -1;
  if (close(fd) != 0) Fail("cannot close", shownPath, errno);
}

// A file made aside with the old one's mode and owners; -1 when the folder
// takes no new file or the owners cannot be kept.
int MakeFileBeside(const ImageTarget& target, std::string& temporary) {
  struct stat old {};
  if (fstat(target.fd, &old) != 0) return -1;
  temporary = target.realPath + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat made {};
  const bool owners =
      fstat(fd, &made) == 0 && ((made.st_uid == old.st_uid && made.st_gid == old.st_gid) ||
                                fchown(fd, old.st_uid, old.st_gid) == 0);
  if (owners && fchmod(fd, old.st_mode & 07777) == 0) return fd;
  close(fd);
  unlink(temporary.c_str());
  return -1;
}

void FillInPlace(ImageTarget& target, std::span<const uint8_t> bytes,
                 const std::string& shownPath) {
  struct stat info {};
  if (fstat(target.fd, &info) != 0) Fail("cannot stat", shownPath, errno);
  // A pipe or terminal (-/dev/stdout) takes the bytes as they are.
  if (S_ISREG(info.st_mode) && ftruncate(target.fd, 0) != 0) {
    Fail("cannot truncate", shownPath, errno);
  }
  WriteAll(target.fd, bytes, shownPath);
  SyncFile(target.fd, shownPath);
  CloseTarget(target, shownPath);
  target.filled = true;
}

void FillBeside(ImageTarget& target, std::span<const uint8_t> bytes, const std::string& shownPath) {
  std::string temporary;
  const int fd = MakeFileBeside(target, temporary);
  if (fd < 0) return FillInPlace(target, bytes, shownPath);
  try {
    WriteAll(fd, bytes, shownPath);
    SyncFile(fd, shownPath);
  } catch (...) {
    close(fd);
    unlink(temporary.c_str());
    throw;
  }
  if (close(fd) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    Fail("cannot close", shownPath, error);
  }
  if (rename(temporary.c_str(), target.realPath.c_str()) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    Fail("cannot replace", shownPath, error);
  }
  target.filled = true;
  CloseTarget(target, shownPath);
  SyncFolder(FolderOf(target.realPath), shownPath);
}

}  // namespace

bool OpenImageTarget(const std::string& path, ImageTarget& target) {
  // Twice: a file that appears between the look and the exclusive create
  // is then opened as an existing one.
  for (int attempt = 0; attempt < 2; ++attempt) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
      if (errno != ENOENT) return false;
      std::string name;
      if (!FinalName(path, name)) return false;
      target.fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
      if (target.fd < 0 && errno == EEXIST) continue;
      if (target.fd < 0) return false;
      target.way = ImageWay::kCreated;
      target.realPath = name;
      return true;
    }
    target.fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (target.fd < 0) return false;
    if (fstat(target.fd, &info) != 0) return false;
    target.way = ImageWay::kInPlace;
    target.realPath = path;
    if (S_ISREG(info.st_mode) && info.st_nlink == 1) {
      const std::string real = TargetInSameFolder(path);
      if (!real.empty()) {
        target.way = ImageWay::kBeside;
        target.realPath = real;
      }
    }
    return true;
  }
  errno = EEXIST;
  return false;
}

void FillImageTarget(ImageTarget& target, std::span<const uint8_t> bytes,
                     const std::string& shownPath) {
  if (target.way == ImageWay::kBeside) return FillBeside(target, bytes, shownPath);
  FillInPlace(target, bytes, shownPath);
}

void AbandonImageTarget(ImageTarget& target) {
  if (target.fd >= 0) close(target.fd);
  target.fd = -1;
  if (target.way == ImageWay::kCreated && !target.filled) unlink(target.realPath.c_str());
}

int OpenImageSource(const std::string& path) {
  return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

long ReadImageSource(int fd, uint8_t* into, size_t count) {
  return read(fd, into, count);
}

void CloseImageSource(int fd) {
  close(fd);
}

}  // namespace ombrel::transfer
