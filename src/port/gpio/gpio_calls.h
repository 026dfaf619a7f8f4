// The system calls the GPIO backend makes on a chip: the kernel's, or those
// of the chip ombrel-sim emulates at the same boundary.
#pragma once

#include <string>
#include <vector>

namespace ombrel::port::gpio {

class GpioCalls {
 public:
  virtual ~GpioCalls() = default;
  // The chip nodes there are, by number: "/dev/gpiochip0", "/dev/gpiochip4".
  virtual std::vector<std::string> ChipNodes() = 0;
  // Opens the node `path` for reading and writing: a descriptor, or -errno.
  virtual int Open(const std::string& path) = 0;
  // One ioctl on a descriptor Open or a line request gave: 0, or errno.
  virtual int Ioctl(int fd, unsigned long request, void* argument) = 0;
  virtual void Close(int fd) = 0;
  // The group that owns `path`, for the hint of a refused open; "" if unknown.
  virtual std::string GroupOwning(const std::string& path) = 0;
  // The node on which our runs take turns for `path`, or "" where none is
  // needed (a chip that lives in this process alone).
  virtual std::string TurnNode(const std::string& path) = 0;
};

}  // namespace ombrel::port::gpio
