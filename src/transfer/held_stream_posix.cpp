// An output that names a stream the run already writes to.
#include "transfer/held_stream_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <vector>

namespace ombrel::transfer {
namespace {

// Descriptors above these are looked at only where /proc lists them.
constexpr int kDescriptorsLookedAt = 256;

// Whether `fd` may write, and is one the run was given rather than one it
// opened: the tool opens its own with close-on-exec, a shell's
// redirections have none.
bool OpenForWriting(int fd, bool given) {
  const int descriptorFlags = fcntl(fd, F_GETFD);
  const int statusFlags = fcntl(fd, F_GETFL);
  if (descriptorFlags < 0 || statusFlags < 0) return false;
  if (((descriptorFlags & FD_CLOEXEC) == 0) != given) return false;
  const int access = statusFlags & O_ACCMODE;
  return access == O_WRONLY || access == O_RDWR;
}

bool GivenForWriting(int fd) {
  return OpenForWriting(fd, true);
}

// N of /dev/fd/N and /proc/self/fd/N, 1 and 2 for /dev/stdout and
// /dev/stderr; -1 for any other name.
int DescriptorByName(const std::string& path) {
  if (path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  for (const std::string_view folder : {"/dev/fd/", "/proc/self/fd/"}) {
    if (!path.starts_with(folder) || path.size() == folder.size()) continue;
    const std::string number = path.substr(folder.size());
    if (number.find_first_not_of("0123456789") != std::string::npos || number.size() > 9) return -1;
    return std::atoi(number.c_str());
  }
  return -1;
}

std::vector<int> OpenDescriptors() {
  std::vector<int> found;
  if (DIR* listing = opendir("/proc/self/fd")) {
    const int own = dirfd(listing);
    while (const dirent* entry = readdir(listing)) {
      if (entry->d_name[0] == '.') continue;
      const int fd = std::atoi(entry->d_name);
      if (fd != own) found.push_back(fd);
    }
    closedir(listing);
    return found;
  }
  for (int fd = 0; fd < kDescriptorsLookedAt; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0) found.push_back(fd);
  }
  return found;
}

}  // namespace

int HeldStreamNamed(const std::string& path) {
  if (const int named = DescriptorByName(path); named >= 0) {
    return GivenForWriting(named) ? named : -1;
  }
  struct stat file {};
  if (stat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return -1;
  for (const int fd : OpenDescriptors()) {
    struct stat held {};
    if (GivenForWriting(fd) && fstat(fd, &held) == 0 && held.st_dev == file.st_dev &&
        held.st_ino == file.st_ino) {
      return fd;
    }
  }
  return -1;
}

bool RunWritesFile(const struct stat& info, int except) {
  if (!S_ISREG(info.st_mode)) return false;
  for (const int fd : OpenDescriptors()) {
    struct stat held {};
    if (fd != except && OpenForWriting(fd, false) && fstat(fd, &held) == 0 &&
        held.st_dev == info.st_dev && held.st_ino == info.st_ino) {
      return true;
    }
  }
  return false;
}

}  // namespace ombrel::transfer
