// A parallel port claimed through the kernel's ppdev driver.
#include "port/linux/ppdev_device.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "common/run_failure.h"
#include "common/turn_wait.h"
#include "port/linux/port_holder.h"

namespace ombrel::port {
PpdevDevice::~PpdevDevice() {
  if (fd_ < 0) return;
  if (claimed_) ioctl(fd_, PPRELEASE);
  close(fd_);
}

int PpdevDevice::Open(const std::string& path) {
  path_ = path;
  int error = OpenNode();
  if (error == 0) error = TakeTurn();
  if (error == 0) {
    error = WaitFor([this] { return ClaimWhenFree(); }, [this] { return WaitingFor(); });
  }
  if (error != 0) {
    Close();
    turn_.reset();
  }
  return error;
}

// ENODEV when the node was swapped for another device between the opens.
int PpdevDevice::TakeTurn() {
  try {
    turn_ = std::make_unique<DeviceTurn>(path_, 0, path_);
  } catch (...) {
    Close();
    throw;
  }
  struct stat info {};
  if (fstat(turn_->fd(), &info) != 0 || !S_ISCHR(info.st_mode) || info.st_rdev != device_) {
    return ENODEV;
  }
  return 0;
}

// One try of the wait: EINTR while the kernel lists a holder, a look
// that never waits, or when a signal cut a claim short.
int PpdevDevice::ClaimWhenFree() {
  if (fd_ < 0) {
    if (const int error = OpenNode()) return error;
  }
  holder_ = PortHolder(procFolder_, portNumber_);
  if (!holder_.empty()) return EINTR;
  return Claim();
}

// "/dev/parport1, held by lp", or, with no holder listed (a claim that
// waits all the same), "another run on /dev/parport1".
std::string PpdevDevice::WaitingFor() const {
  if (holder_.empty()) return "another run on " + path_;
  return path_ + ", held by " + holder_;
}

// The node is checked on the open descriptor, before any ioctl, so that a
// node swapped in after an earlier check is refused too.
int PpdevDevice::OpenNode() {
  fd_ = open(path_.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) return errno;
  struct stat info {};
  if (fstat(fd_, &info) != 0 || !NotPpdevReason(info.st_mode, major(info.st_rdev)).empty()) {
    Close();
    return ENODEV;
  }
  device_ = info.st_rdev;
  portNumber_ = minor(info.st_rdev);
  return 0;
}

// A claim cut short by a signal leaves the device on the port's wait list,
// where a second claim would enter it again: the descriptor is closed, which
// takes it off, and the next attempt opens the node afresh. (It waits only
// when another program claimed the port since the kernel listed none, and
// then until that program releases it or a signal comes.)
int PpdevDevice::Claim() {
  if (ioctl(fd_, PPCLAIM) == 0) {
    claimed_ = true;
    return 0;
  }
  const int error = errno;
  Close();
  return error;
}

void PpdevDevice::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  claimed_ = false;
}

std::string NotPpdevReason(unsigned mode, unsigned major) {
  if (S_ISCHR(mode)) {
    if (major == kPpdevMajor) return "";
    return "a character device of major " + std::to_string(major) + ", where ppdev's have " +
           std::to_string(kPpdevMajor);
  }
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISBLK(mode)) return "a block device";
  return "not a device";
}

uint8_t PpdevDevice::ReadData() {
  unsigned char value = 0;
  if (ioctl(fd_, PPRDATA, &value) != 0) Fail("PPRDATA");
  return value;
}

void PpdevDevice::WriteData(uint8_t value) {
  unsigned char byte = value;
  if (ioctl(fd_, PPWDATA, &byte) != 0) Fail("PPWDATA");
}

uint8_t PpdevDevice::ReadStatus() {
  unsigned char value = 0;
  if (ioctl(fd_, PPRSTATUS, &value) != 0) Fail("PPRSTATUS");
  return value;
}

void PpdevDevice::Fail(const char* request) {
  const int error = errno;  // before any string is built
  throw RunFailure(SystemErrorText(std::string(request) + " on " + path_, error));
}

// Read from /etc/group itself: the tool also runs as a static binary,
// where the C library's group lookup needs shared libraries.
std::string GroupOwning(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return "";
  std::ifstream groups("/etc/group");
  for (std::string line; std::getline(groups, line);) {
    const size_t first = line.find(':');
    const size_t second = line.find(':', first + 1);
    const size_t third = line.find(':', second + 1);
    if (third == std::string::npos) continue;
    if (line.substr(second + 1, third - second - 1) == std::to_string(info.st_gid)) {
      return line.substr(0, first);
    }
  }
  return std::to_string(info.st_gid);  // the number serves usermod too
}

}  // namespace ombrel::port
