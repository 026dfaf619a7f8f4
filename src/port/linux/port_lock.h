// A lock of our own on one port, which keeps our runs on it apart: for
// direct access alone, where no ppdev claim does, and before a ppdev claim,
// so that two of our runs never wait for one port in the kernel.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace ombrel::port {

inline constexpr const char* kPortLockFolder = "/run/lock";

// "FOLDER/ombrel-0x378.lock": one lock file per base.
std::string PortLockPath(const std::string& folder, uint32_t base);

// "FOLDER/ombrel-parport0.lock": one per ppdev device, by its number, so
// that every name of one device node finds the same lock.
std::string DeviceLockPath(const std::string& folder, unsigned portNumber);

// Holds an flock on the port's lock file from construction to destruction.
// The file is opened read-only without following a symbolic link and
// refused unless it is a regular file with one name; it is created, when
// missing, with mode 0644, so that every user's run can take its turn and
// only its creator can write it. A run that finds the lock taken waits for
// it with the notice of WaitForTurn, naming `portName`. Throws RunFailure.
class PortLock {
 public:
  PortLock(const std::string& folder, uint32_t base, const std::string& portName);
  // The same on a lock file named whole: "/run/lock/ombrel-ftdi-FT6ZQ1AB-A.lock".
  PortLock(const std::string& path, const std::string& portName);
  ~PortLock();
  PortLock(const PortLock&) = delete;
  PortLock& operator=(const PortLock&) = delete;

  // The lock on the file `path` where it can be had, after the wait for it;
  // nullptr, silently, where the file cannot be opened, created, trusted or
  // locked (a lock folder the user may not write): the caller goes on
  // without. Only a signal while waiting throws, as for the constructor.
  static std::unique_ptr<PortLock> TakeIfPossible(const std::string& path,
                                                  const std::string& portName);

 private:
  explicit PortLock(int fd) : fd_(fd) {}

  int fd_ = -1;
};

}  // namespace ombrel::port
