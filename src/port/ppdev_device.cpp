// A parallel port claimed through the kernel's ppdev driver.
#include "port/ppdev_device.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "common/run_failure.h"

namespace ombrel::port {

PpdevDevice::~PpdevDevice() {
  if (fd_ < 0) return;
  ioctl(fd_, PPRELEASE);
  close(fd_);
}

int PpdevDevice::Open(const std::string& path) {
  path_ = path;
  fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0) return errno;
  if (ioctl(fd_, PPCLAIM) != 0) {
    const int error = errno;
    close(fd_);
    fd_ = -1;
    return error;
  }
  return 0;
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
  throw RunFailure(SystemErrorText(std::string(request) + " on " + path_, errno));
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
