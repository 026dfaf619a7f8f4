// Image files on POSIX systems: a new image is written in a hidden file
// beside its name, synced, and renamed over it, so a failure part-way or a
// killed run leaves the old file whole (or no file at all).
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "common/interrupt_signal.h"
#include "common/interrupt_signal_posix.h"
#include "common/notice.h"
#include "common/run_failure.h"
#include "transfer/fifo_open_posix.h"
#include "transfer/file_attributes_posix.h"
#include "transfer/held_stream_posix.h"
#include "transfer/image_target.h"
#include "transfer/link_following_posix.h"
#include "transfer/ready_wait_posix.h"

namespace ombrel::transfer {
namespace {

// Of the name's last part, in the hidden name beside it, so that the whole
// stays within the file system's limit on a name.
constexpr size_t kLongestKeptName = 200;
constexpr int kBesideNameTries = 100;
constexpr size_t kFileChunk = size_t{1} << 18;
// What a pipe takes at once without waiting, once poll says it can.
constexpr size_t kStreamChunk = PIPE_BUF;
// A signal taken by another thread (libusb's) wakes no wait here, so the
// waits also look at the noted flag this often.
constexpr int kFlagLookMilliseconds = 200;

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string LastPartOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Takes the error number already read: nothing allocates before errno is copied.
[[noreturn]] void Fail(const char* what, const std::string& shownPath, int error) {
  throw RunFailure(SystemErrorText(std::string(what) + " " + shownPath, error));
}

// Files beside `realPath` are named ".NAME.ombrel-" and eight random
// letters and digits: hidden, and never matched by a pattern for NAME's kind.
std::string BesidePrefix(const std::string& realPath) {
  return FolderOf(realPath) + "/." + LastPartOf(realPath).substr(0, kLongestKeptName) + ".ombrel-";
}

std::string RandomLetters() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device source;
  std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
  std::string letters(8, ' ');
  for (char& letter : letters) letter = kLetters[pick(source)];
  return letters;
}

// The writer holds an exclusive lock on its file beside from the moment the
// file has its name until the rename, so a file whose lock can be taken was
// left by a run that died. False when `fd` is no longer under `name` (a
// cleaner took it away before the lock was had).
bool LockUnderName(int fd, const std::string& name) {
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  struct stat opened {
  }, named{};
  return fstat(fd, &opened) == 0 && lstat(name.c_str(), &named) == 0 && SameFile(opened, named);
}

// The new file `fd` given what the old one, `old` open as `oldFd`, had:
// owners, extended attributes (its access control list with them), then
// the mode, whose group bits are the list's mask once the list is set.
bool KeepWhatOldHad(int fd, const struct stat& old, int oldFd) {
  struct stat made {};
  return fstat(fd, &made) == 0 &&
         ((made.st_uid == old.st_uid && made.st_gid == old.st_gid) ||
          fchown(fd, old.st_uid, old.st_gid) == 0) &&
         CopyExtendedAttributes(oldFd, fd) && fchmod(fd, old.st_mode & 07777) == 0;
}

// A new file beside `target.realPath`, locked: with `mode` (and the umask)
// for a new image; with what the old file `old`, open as `oldFd`, had for a
// replaced one.
bool MakeFileBeside(ImageTarget& target, const struct stat* old, int oldFd) {
  const std::string prefix = BesidePrefix(target.realPath);
  for (int attempt = 0; attempt < kBesideNameTries; ++attempt) {
    const std::string name = prefix + RandomLetters();
    const int fd =
        open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
             old ? 0600 : 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return false;
    if (old != nullptr && !KeepWhatOldHad(fd, *old, oldFd)) {
      const int error = errno;
      close(fd);
      unlink(name.c_str());
      errno = error;
      return false;
    }
    if (!LockUnderName(fd, name)) {
      close(fd);
      continue;
    }
    target.besidePath = name;
    target.fd = fd;
    return true;
  }
  errno = EEXIST;
  return false;
}

// A stale file beside, ours and unlocked, is removed.
void RemoveIfStale(const std::string& name) {
  int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) fd = open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened {
  }, named{};
  if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == geteuid() &&
      flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(name.c_str(), &named) == 0 &&
      SameFile(opened, named)) {
    unlink(name.c_str());
  }
  close(fd);
}

// Files beside the same name that runs killed before their rename left.
void RemoveStaleFilesBeside(const ImageTarget& target) {
  const std::string folder = FolderOf(target.realPath);
  const std::string prefix = BesidePrefix(target.realPath).substr(folder.size() + 1);
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    const std::string path = folder + "/" + name;
    if (name.starts_with(prefix) && path != target.besidePath) stale.push_back(path);
  }
  closedir(listing);
  for (const std::string& path : stale) RemoveIfStale(path);
}

// An ordinary file: written whole, whatever signal comes meanwhile.
void WriteAllAt(int fd, std::span<const uint8_t> bytes, const std::string& shownPath) {
  size_t written = 0;
  while (written < bytes.size()) {
    const size_t wanted = std::min(bytes.size() - written, kFileChunk);
    const ssize_t count = pwrite(fd, bytes.data() + written, wanted, static_cast<off_t>(written));
    const int error = errno;
    if (count < 0 && error == EINTR) continue;
    if (count < 0) Fail("cannot write", shownPath, error);
    // A write that takes nothing sets no errno; it would repeat forever.
    if (count == 0) throw RunFailure("cannot write " + shownPath + ": no byte was taken");
    written += static_cast<size_t>(count);
  }
}

[[noreturn]] void ThrowCutShort(int signalNumber, size_t written, size_t size,
                                const std::string& shownPath) {
  throw RunFailure(InterruptedBy(signalNumber) + "; " + shownPath + " took " +
                       std::to_string(written) + " of the image's " + std::to_string(size) +
                       " bytes",
                   128 + signalNumber);
}

// A pipe, terminal or device may wait for its reader for ever: a signal
// ends the wait, and the message says how much got through.
void WriteStream(int fd, std::span<const uint8_t> bytes, const std::string& shownPath) {
  size_t written = 0;
  while (written < bytes.size()) {
    if (const int signalNumber = WaitUntilReady(fd, POLLOUT, kFlagLookMilliseconds)) {
      ThrowCutShort(signalNumber, written, bytes.size(), shownPath);
    }
    const size_t wanted = std::min(bytes.size() - written, kStreamChunk);
    const ssize_t count = write(fd, bytes.data() + written, wanted);
    const int error = errno;
    if (count < 0 && (error == EINTR || error == EAGAIN)) continue;
    // A reader that went away (SIGPIPE noted) ends the run as it ends one
    // whose standard output it read: silently, 128 + SIGPIPE.
    if (const int signalNumber = count < 0 ? PendingInterrupt() : 0) {
      ThrowCutShort(signalNumber, written, bytes.size(), shownPath);
    }
    if (count < 0) Fail("cannot write", shownPath, error);
    if (count == 0) throw RunFailure("cannot write " + shownPath + ": no byte was taken");
    written += static_cast<size_t>(count);
  }
}

// A regular file behind a descriptor the run was given: written whole at
// the descriptor's offset (its end, where it appends), whatever signal
// comes meanwhile.
void WriteAllThrough(int fd, std::span<const uint8_t> bytes, const std::string& shownPath) {
  size_t written = 0;
  while (written < bytes.size()) {
    const size_t wanted = std::min(bytes.size() - written, kFileChunk);
    const ssize_t count = write(fd, bytes.data() + written, wanted);
    const int error = errno;
    if (count < 0 && error == EINTR) continue;
    if (count < 0) Fail("cannot write", shownPath, error);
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

[[noreturn]] void FailToReserve(const std::string& shownPath, int error) {
  throw RunFailure(SystemErrorText(
      "cannot reserve the space of the image in " + shownPath + ", left as it was", error));
}

// Makes sure that writing `size` bytes over the file cannot run out of
// space or past the file-size limit, before its first byte is touched.
void ReserveSpace(int fd, uint64_t size, const std::string& shownPath) {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      size > limit.rlim_cur) {
    FailToReserve(shownPath, EFBIG);
  }
  if (size == 0) return;
#ifdef FALLOC_FL_KEEP_SIZE
  if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return;
  if (errno != EOPNOTSUPP && errno != ENOSYS) FailToReserve(shownPath, errno);
#endif
  // Without a reservation that keeps the size, the file grows first and is
  // cut back if that fails.
  struct stat info {};
  if (fstat(fd, &info) != 0) Fail("cannot stat", shownPath, errno);
  const auto oldSize = static_cast<uint64_t>(info.st_size);
  if (size <= oldSize) return;
  const int error = posix_fallocate(fd, info.st_size, static_cast<off_t>(size - oldSize));
  if (error == 0 || error == EOPNOTSUPP || error == EINVAL) return;
  if (ftruncate(fd, info.st_size) != 0) Fail("cannot cut back", shownPath, errno);
  FailToReserve(shownPath, error);
}

void FillInPlace(ImageTarget& target, std::span<const uint8_t> bytes,
                 const std::string& shownPath) {
  ReserveSpace(target.fd, bytes.size(), shownPath);
  WriteAllAt(target.fd, bytes, shownPath);
  if (ftruncate(target.fd, static_cast<off_t>(bytes.size())) != 0) {
    Fail("cannot truncate", shownPath, errno);
  }
  SyncFile(target.fd, shownPath);
  CloseTarget(target, shownPath);
  target.filled = true;
}

void FillStream(ImageTarget& target, std::span<const uint8_t> bytes, const std::string& shownPath) {
  WriteStream(target.fd, bytes, shownPath);
  SyncFile(target.fd, shownPath);
  CloseTarget(target, shownPath);
  target.filled = true;
}

// What the console printed so far comes before the bytes in a stream it
// shares with them.
void FillHeld(ImageTarget& target, std::span<const uint8_t> bytes, const std::string& shownPath) {
  std::fflush(stdout);
  std::fflush(stderr);
  struct stat info {};
  if (fstat(target.fd, &info) == 0 && S_ISREG(info.st_mode)) {
    WriteAllThrough(target.fd, bytes, shownPath);
  } else {
    WriteStream(target.fd, bytes, shownPath);
  }
  SyncFile(target.fd, shownPath);
  CloseTarget(target, shownPath);
  target.filled = true;
}

// A file mounted over its name (a bind mount) cannot be renamed over: it is
// written in place once the rename says so, and the file beside goes.
void FillOverMountedName(ImageTarget& target, std::span<const uint8_t> bytes,
                         const std::string& shownPath) {
  const int fd = open(target.realPath.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) Fail("cannot replace", shownPath, errno);
  unlink(target.besidePath.c_str());
  target.besidePath.clear();
  close(target.fd);
  target.fd = fd;
  target.way = ImageWay::kInPlace;
  FillInPlace(target, bytes, shownPath);
}

// The lock on the file beside goes with its descriptor, after the rename.
void FillBeside(ImageTarget& target, std::span<const uint8_t> bytes, const std::string& shownPath) {
  WriteAllAt(target.fd, bytes, shownPath);
  SyncFile(target.fd, shownPath);
  if (rename(target.besidePath.c_str(), target.realPath.c_str()) != 0) {
    if (errno == EBUSY) return FillOverMountedName(target, bytes, shownPath);
    Fail("cannot replace", shownPath, errno);
  }
  target.filled = true;
  CloseTarget(target, shownPath);
  SyncFolder(FolderOf(target.realPath), shownPath);
}

[[noreturn]] void RefuseToReplaceOwnFile(const std::string& shownPath) {
  throw RunFailure("cannot write " + shownPath +
                   ": the run itself keeps that file open (the board's memory, a log or a "
                   "lock); name another file");
}

// Closes `fd` and refuses a file the run keeps open itself.
void RefuseFileOfTheRun(const struct stat& info, int& fd, const std::string& shownPath) {
  if (!RunWritesFile(info, fd)) return;
  close(fd);
  fd = -1;
  RefuseToReplaceOwnFile(shownPath);
}

// A file that is the root of a mount of its own (a bind mount of one file)
// cannot be renamed over; kernels before 5.8 do not say, and the rename's
// EBUSY tells instead.
bool IsMountedOver(int fd) {
#ifdef STATX_ATTR_MOUNT_ROOT
  struct statx info {};
  return statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &info) == 0 &&
         (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
         (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#else
  (void)fd;
  return false;
#endif
}

// An empty name is no file, and one that ends in a slash names a folder.
// `path` is free of links.
bool OpenNewName(const std::string& path, ImageTarget& target) {
  target.realPath = path;
  const std::string last = LastPartOf(target.realPath);
  if (last.empty() || last == "." || last == "..") {
    errno = path.empty() ? ENOENT : EISDIR;
    return false;
  }
  // The file beside has a shorter name; the name itself must still fit.
  const long longest = pathconf(FolderOf(target.realPath).c_str(), _PC_NAME_MAX);
  if (last.size() > static_cast<size_t>(longest > 0 ? longest : NAME_MAX)) {
    errno = ENAMETOOLONG;
    return false;
  }
  if (!MakeFileBeside(target, nullptr, -1)) return false;
  target.way = ImageWay::kBeside;
  RemoveStaleFilesBeside(target);
  return true;
}

}  // namespace

bool OpenImageTarget(const std::string& path, ImageTarget& target) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  if (const int held = HeldStreamNamed(path); held >= 0) {
    target.fd = fcntl(held, F_DUPFD_CLOEXEC, 0);
    target.realPath = path;
    target.way = ImageWay::kHeld;
    return target.fd >= 0;
  }
  std::string followed;
  if (!FollowLinksSafely(path, followed)) return false;
  struct stat info {};
  if (stat(followed.c_str(), &info) != 0) return errno == ENOENT && OpenNewName(followed, target);
  // Opened as a check that the file may be written, and to wait for the
  // reader of a FIFO.
  const int fd = S_ISFIFO(info.st_mode)
                     ? OpenFifoUnlessInterrupted(followed, O_WRONLY)
                     : open(followed.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  if (fstat(fd, &info) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return false;
  }
  target.realPath = followed;
  target.fd = fd;
  RefuseFileOfTheRun(info, target.fd, path);
  if (!S_ISREG(info.st_mode)) {
    target.way = ImageWay::kStream;
    return true;
  }
  target.way = ImageWay::kInPlace;
  if (info.st_nlink != 1 || IsMountedOver(fd)) return true;
  if (!MakeFileBeside(target, &info, fd)) return true;
  close(fd);
  target.way = ImageWay::kBeside;
  RemoveStaleFilesBeside(target);
  return true;
}

void FillImageTarget(ImageTarget& target, std::span<const uint8_t> bytes,
                     const std::string& shownPath) {
  // A file the run opened after this one (the board's memory, once the
  // port is open) is as much the run's own.
  struct stat info {};
  if ((target.way == ImageWay::kBeside || target.way == ImageWay::kInPlace) &&
      stat(target.realPath.c_str(), &info) == 0 && RunWritesFile(info, target.fd)) {
    RefuseToReplaceOwnFile(shownPath);
  }
  switch (target.way) {
    case ImageWay::kBeside:
      return FillBeside(target, bytes, shownPath);
    case ImageWay::kInPlace:
      return FillInPlace(target, bytes, shownPath);
    case ImageWay::kStream:
      return FillStream(target, bytes, shownPath);
    case ImageWay::kHeld:
      return FillHeld(target, bytes, shownPath);
  }
}

void AbandonImageTarget(ImageTarget& target) {
  if (target.fd >= 0) close(target.fd);
  target.fd = -1;
  if (target.way == ImageWay::kBeside && !target.filled && !target.besidePath.empty()) {
    unlink(target.besidePath.c_str());
  }
  target.besidePath.clear();
}

int OpenImageSource(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) {
    return OpenFifoUnlessInterrupted(path, O_RDONLY);
  }
  return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

long ReadImageSource(int fd, uint8_t* into, size_t count) {
  for (;;) {
    if (const int signalNumber = WaitUntilReady(fd, POLLIN, kFlagLookMilliseconds)) {
      throw RunFailure(InterruptedBy(signalNumber), 128 + signalNumber);
    }
    const ssize_t got = read(fd, into, count);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return got;
  }
}

void CloseImageSource(int fd) {
  close(fd);
}

}  // namespace ombrel::transfer
