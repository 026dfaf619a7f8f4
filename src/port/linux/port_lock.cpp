// A lock of our own on one port, which keeps our runs on it apart.
#include "port/linux/port_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/lock_try_posix.h"
#include "common/run_failure.h"
#include "common/turn_wait.h"

namespace ombrel::port {
namespace {

// O_NONBLOCK: a FIFO planted under the name must not hold up the open.
// Open for writing: the lock is a write lock, which only a descriptor that
// may write takes. A user who may read the file could still hold a read
// lock that keeps the write lock waiting, so no one else may read it either.
constexpr int kOpenFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
constexpr mode_t kLockMode = 0600;

// "the lock file /run/lock/ombrel-0x378.lock of 0x378 (direct I/O)"
std::string LockFileOf(const std::string& path, const std::string& portName) {
  return "the lock file " + path + " of " + portName;
}

[[noreturn]] void Fail(const std::string& what, const std::string& lockFile, int error) {
  throw RunFailure(SystemErrorText("cannot " + what + " " + lockFile, error));
}

// What went wrong in taking a lock: the step ("open", "create", "examine",
// "lock") and its errno, or a file that is no plain lock file, or one
// another user owns.
struct LockTrouble {
  const char* step = nullptr;
  int error = 0;
  bool untrusted = false;
  bool foreign = false;
  uid_t owner = 0;
};

// Opens the lock file, or creates it; -1 with `trouble` set. A plain
// O_CREAT open would be refused by protected_regular for a file another
// user made in the sticky folder, so an existing file is opened without it.
int OpenLockFile(const std::string& path, LockTrouble& trouble) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    int fd = open(path.c_str(), kOpenFlags);
    if (fd >= 0) return fd;
    if (errno == EISDIR) {
      trouble.untrusted = true;  // a folder, which no write opens
      return -1;
    }
    if (errno != ENOENT) {
      trouble = {"open", errno};
      return -1;
    }
    fd = open(path.c_str(), kOpenFlags | O_CREAT | O_EXCL, kLockMode);
    if (fd >= 0) {
      fchmod(fd, kLockMode);
      return fd;
    }
    if (errno != EEXIST) {
      trouble = {"create", errno};
      return -1;
    }
  }
  trouble = {"open", ENOENT};
  return -1;
}

bool IsLockFile(int fd, LockTrouble& trouble) {
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    trouble = {"examine", errno};
    return false;
  }
  if (!S_ISREG(info.st_mode) || info.st_nlink != 1) {
    trouble.untrusted = true;
    return false;
  }
  if (info.st_uid != geteuid() && info.st_uid != 0) {
    trouble.foreign = true;
    trouble.owner = info.st_uid;
    return false;
  }
  // One that its group or others may read or write could be held by them:
  // ours (an older run's 0644) is set right, root's is the administrator's.
  if ((info.st_mode & 066) != 0 && (info.st_uid != geteuid() || fchmod(fd, kLockMode) != 0)) {
    trouble.untrusted = true;
    return false;
  }
  return true;
}

// The locked descriptor of `path`, or -1 with `trouble` set. Waits for the
// lock; a signal while waiting throws (WaitForTurn).
int TakeLock(const std::string& path, const std::string& portName, LockTrouble& trouble) {
  const int fd = OpenLockFile(path, trouble);
  if (fd < 0) return -1;
  try {
    if (!IsLockFile(fd, trouble)) {
      close(fd);
      return -1;
    }
    const int error = WaitForTurn([fd] { return TryWriteLock(fd); }, portName);
    if (error != 0) {
      trouble = {"lock", error};
      close(fd);
      return -1;
    }
  } catch (...) {
    close(fd);
    throw;
  }
  return fd;
}

}  // namespace

std::string PortLockPath(const std::string& folder, uint32_t base) {
  char name[32];
  std::snprintf(name, sizeof name, "/ombrel-0x%x.lock", base);
  return folder + name;
}

PortLock::PortLock(const std::string& folder, uint32_t base, const std::string& portName)
    : PortLock(PortLockPath(folder, base), portName) {}

PortLock::PortLock(const std::string& path, const std::string& portName) {
  LockTrouble trouble;
  fd_ = TakeLock(path, portName, trouble);
  if (fd_ >= 0) return;
  const std::string lockFile = LockFileOf(path, portName);
  if (trouble.untrusted) {
    throw RunFailure(lockFile +
                     " is not a regular file with one name that only its owner may open; "
                     "remove it or ask the administrator to");
  }
  if (trouble.foreign) {
    throw RunFailure(lockFile + " belongs to user " + std::to_string(trouble.owner) +
                     ", not to you or root; remove it or ask the administrator to");
  }
  Fail(trouble.step, lockFile, trouble.error);
}

PortLock::~PortLock() {
  close(fd_);  // also releases the lock
}

}  // namespace ombrel::port
