// A parallel port claimed through the kernel's ppdev driver.
#pragma once

#include <cstdint>
#include <string>

namespace ombrel::port {

// Holds /dev/parportN open and claimed from Open until destruction. No
// PPEXCL, which would fail while the lp driver is loaded, and never a mode
// change or negotiation: those drive the acknowledge line.
class PpdevDevice {
 public:
  PpdevDevice() = default;
  ~PpdevDevice();
  PpdevDevice(const PpdevDevice&) = delete;
  PpdevDevice& operator=(const PpdevDevice&) = delete;

  // Opens `path`, which must be a ppdev device node, and claims the port,
  // waiting for another run's claim to end (WaitForTurn, naming the path).
  // 0, or the errno of the open or the claim; ENODEV when the opened node
  // is not ppdev's.
  int Open(const std::string& path);
  bool isOpen() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  uint8_t ReadData();
  void WriteData(uint8_t value);
  uint8_t ReadStatus();

 private:
  [[noreturn]] void Fail(const char* request);
  int OpenNode();
  int Claim();
  void Close();

  std::string path_;
  int fd_ = -1;
};

// Major number of ppdev's character devices, /dev/parportN.
inline constexpr unsigned kPpdevMajor = 99;

// Why the node at `path` is not a ppdev device ("a regular file", "a
// character device of major 1, where ppdev's have 99"), from what stat
// gave; "" when it is one.
std::string NotPpdevReason(unsigned mode, unsigned major);

// Name (or, without a group database, number) of the group that owns
// `path`; "" when it cannot be looked at.
std::string GroupOwning(const std::string& path);

}  // namespace ombrel::port
