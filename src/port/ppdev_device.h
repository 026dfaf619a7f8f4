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

  // 0, or the errno of the open or the claim.
  int Open(const std::string& path);
  bool isOpen() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  uint8_t ReadData();
  void WriteData(uint8_t value);
  uint8_t ReadStatus();

 private:
  [[noreturn]] void Fail(const char* request);

  std::string path_;
  int fd_ = -1;
};

// Name (or, without a group database, number) of the group that owns
// `path`; "" when it cannot be looked at.
std::string GroupOwning(const std::string& path);

}  // namespace ombrel::port
