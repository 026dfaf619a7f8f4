// A lock of our own on one port, for runs that reach it by direct access
// alone, where no ppdev claim keeps two runs apart.
#include "port/linux/port_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/run_failure.h"
#include "common/turn_wait.h"

namespace ombrel::port {
namespace {

// O_NONBLOCK: a FIFO planted under the name must not hold up the open.
constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
constexpr mode_t kLockMode = 0644;

// "the lock file /run/lock/ombrel-0x378.lock of 0x378 (direct I/O)"
std::string LockFileOf(const std::string& path, const std::string& portName) {
  return "the lock file " + path + " of " + portName;
}

[[noreturn]] void Fail(const std::string& what, const std::string& lockFile, int error) {
  throw RunFailure(SystemErrorText("cannot " + what + " " + lockFile, error));
}

// Opens the lock file, or creates it. A plain O_CREAT open would be refused
// by protected_regular for a file another user made in the sticky folder,
// so an existing file is opened without it.
int OpenLockFile(const std::string& path, const std::string& lockFile) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    int fd = open(path.c_str(), kOpenFlags);
    if (fd >= 0) return fd;
    if (errno != ENOENT) Fail("open", lockFile, errno);
    fd = open(path.c_str(), kOpenFlags | O_CREAT | O_EXCL, kLockMode);
    if (fd >= 0) {
      // Whatever the umask, so that a later run of another user can open it.
      fchmod(fd, kLockMode);
      return fd;
    }
    if (errno != EEXIST) Fail("create", lockFile, errno);
  }
  Fail("open", lockFile, ENOENT);
}

void RequireLockFile(int fd, const std::string& lockFile) {
  struct stat info {};
  if (fstat(fd, &info) != 0) Fail("examine", lockFile, errno);
  if (!S_ISREG(info.st_mode) || info.st_nlink != 1) {
    throw RunFailure(lockFile +
                     " is not a regular file with one name; remove it or ask the "
                     "administrator to");
  }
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
  const std::string lockFile = LockFileOf(path, portName);
  fd_ = OpenLockFile(path, lockFile);
  try {
    RequireLockFile(fd_, lockFile);
    const int error =
        WaitForTurn([this] { return flock(fd_, LOCK_EX) == 0 ? 0 : errno; }, portName);
    if (error != 0) Fail("lock", lockFile, error);
  } catch (...) {
    close(fd_);
    throw;
  }
}

PortLock::~PortLock() {
  close(fd_);  // also releases the lock
}

}  // namespace ombrel::port
