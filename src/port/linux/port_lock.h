// A lock of our own on one port, which keeps our runs on it apart: for
// direct access alone, where no ppdev claim does and no device node stands
// for the port.
#pragma once

#include <cstdint>
#include <string>

namespace ombrel::port {

inline constexpr const char* kPortLockFolder = "/run/lock";

// "FOLDER/ombrel-0x378.lock": one lock file per base.
std::string PortLockPath(const std::string& folder, uint32_t base);

// Holds a write lock (an open file description's) on the port's lock file
// from construction to destruction. The file is opened for reading and
// writing without following a symbolic link and refused unless it is a
// regular file with one name, owned by the user or by root, that no one
// else may open: in the sticky lock folder its owner alone may remove or
// replace it, a file another user could replace would let two runs lock two
// files, and one another user could open (even to read: a read lock keeps
// a write lock waiting) would let that user hold the port. It is created,
// when missing, with mode 0600 (the user's own is set so if its group or
// others may open it). Direct access needs root, whose lock files these are. Nothing falls back to
// running without the lock. A run that finds the lock taken waits for it
// with the notice of WaitForTurn, naming `portName`. Throws RunFailure.
class PortLock {
 public:
  PortLock(const std::string& folder, uint32_t base, const std::string& portName);
  // The same on a lock file named whole: "/run/lock/ombrel-ftdi-FT6ZQ1AB-A.lock".
  PortLock(const std::string& path, const std::string& portName);
  ~PortLock();
  PortLock(const PortLock&) = delete;
  PortLock& operator=(const PortLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace ombrel::port
