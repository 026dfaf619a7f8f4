// Our runs on one device take turns on the device node itself.
#include "port/linux/device_turn.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/lock_try_posix.h"
#include "common/run_failure.h"
#include "common/turn_wait.h"

namespace ombrel::port {
namespace {

// Read and write: a write lock needs a descriptor that may write. Neither
// ppdev nor usbfs does anything at an open but note it.
constexpr int kOpenFlags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

}  // namespace

DeviceTurn::DeviceTurn(const std::string& path, int slot, const std::string& portName)
    : fd_(open(path.c_str(), kOpenFlags)) {
  if (fd_ < 0) {
    const int error = errno;
    throw RunFailure(SystemErrorText("cannot open " + path + " to take turns on it", error));
  }
  int error = 0;
  try {
    error = WaitForTurn([this, slot] { return TryWriteLock(fd_, slot, 1); }, portName);
  } catch (...) {
    close(fd_);
    throw;
  }
  if (error != 0) {
    close(fd_);
    throw RunFailure(SystemErrorText("cannot take turns on " + path, error));
  }
}

DeviceTurn::~DeviceTurn() {
  close(fd_);  // also releases the lock
}

}  // namespace ombrel::port
