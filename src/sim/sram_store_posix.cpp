// The simulated board's SRAM: an image file that lasts between runs.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/lock_try_posix.h"
#include "common/run_failure.h"
#include "common/turn_wait.h"
#include "sim/sim_config.h"
#include "sim/sram_store.h"

namespace ombrel::sim {
namespace {

// "cannot reserve 32768 bytes for simulated SRAM image PATH: No space left on device"
std::string ReservationFailure(const std::string& path, size_t size, int error) {
  return SystemErrorText(
      "cannot reserve " + std::to_string(size) + " bytes for simulated SRAM image " + path, error);
}

bool StillNamed(int fd, const std::string& path) {
  struct stat opened {
  }, named{};
  return fstat(fd, &opened) == 0 && stat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

SramStore::SramStore(const std::string& path, uint64_t wordCount)
    : size_(static_cast<size_t>(wordCount)) {
  if (path == kSramNone) {
    map_ = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                -1, 0);
    if (map_ == MAP_FAILED) {
      map_ = nullptr;
      const int error = errno;
      throw RunFailure(SystemErrorText("cannot allocate the simulated SRAM", error));
    }
    return;
  }
  OpenImage(path);
}

SramStore::~SramStore() {
  if (map_ != nullptr) munmap(map_, size_);
  if (fd_ >= 0) close(fd_);  // also releases the lock
}

void SramStore::OpenImage(const std::string& path) {
  // A run that waited its turn while the image was replaced (renamed over)
  // takes the new file, as a run started then would.
  for (;;) {
    fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0 && errno == ENOENT) {
      CreateImage(path);
      fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
    }
    if (fd_ < 0) {
      const int error = errno;
      throw RunFailure(SystemErrorText("cannot open simulated SRAM image " + path, error));
    }
    // Another run on the same board holds the lock until it ends. A write
    // lock, which only a descriptor open for writing takes: a user who may
    // only read the image cannot hold the board.
    const int lockError = WaitForTurn([this] { return TryWriteLock(fd_); }, "the simulated board");
    if (lockError != 0) throw RunFailure(SystemErrorText("cannot lock " + path, lockError));
    if (StillNamed(fd_, path)) break;
    close(fd_);
    fd_ = -1;
  }
  struct stat info {};
  if (fstat(fd_, &info) != 0) {
    const int error = errno;
    throw RunFailure(SystemErrorText("cannot stat " + path, error));
  }
  if (!S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) != size_) {
    throw RunFailure("simulated SRAM image " + path + " holds " + std::to_string(info.st_size) +
                     " bytes, but this module has " + std::to_string(size_) +
                     " words; name another file with --sim-sram or remove this one");
  }
  // A hole in the image (a sparse file, or one a full file system could
  // not fill) would end the run with SIGBUS at its first access.
  if (const int error = posix_fallocate(fd_, 0, static_cast<off_t>(size_))) {
    throw RunFailure(ReservationFailure(path, size_, error));
  }
  map_ = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (map_ == MAP_FAILED) {
    map_ = nullptr;
    const int error = errno;
    throw RunFailure(SystemErrorText("cannot map simulated SRAM image " + path, error));
  }
}

// The image appears whole or not at all: a zero-filled file of the right
// size is made aside and linked into place, so a run that opens it at the
// same moment never sees it half made.
void SramStore::CreateImage(const std::string& path) {
  CreateParentFolders(path);
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    const int error = errno;
    throw RunFailure(SystemErrorText("cannot create simulated SRAM image " + path, error));
  }
  // Every block reserved, so that no access to the mapped image can fail.
  const int sizeError = posix_fallocate(fd, 0, static_cast<off_t>(size_));
  close(fd);
  const bool sized = sizeError == 0;
  const bool linked = sized && (::link(temporary.c_str(), path.c_str()) == 0 || errno == EEXIST);
  const int linkError = errno;
  unlink(temporary.c_str());
  if (!sized) throw RunFailure(ReservationFailure(path, size_, sizeError));
  if (!linked)
    throw RunFailure(SystemErrorText("cannot create simulated SRAM image " + path, linkError));
}

void CreateParentFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      const int error = errno;
      throw RunFailure(SystemErrorText(FolderFailure(folder, path), error) + kElsewhere);
    }
  }
}

std::string DefaultSramPath(uint8_t pnpByte) {
  char name[32];
  std::snprintf(name, sizeof name, "/ombrel-sim/sram-%02x.bin", pnpByte);
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + name;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    const passwd* entry = getpwuid(getuid());
    if (entry == nullptr) throw RunFailure("cannot find a home folder for the simulated SRAM");
    home = entry->pw_dir;
  }
  return std::string(home) + "/.local/state" + name;
}

}  // namespace ombrel::sim
