// Every access with in and out instructions, the port claimed through ppdev
// where a device for it could be had.
#pragma once

#include <memory>

#include "port/linux/direct_io.h"
#include "port/linux/port_lock.h"
#include "port/linux/ppdev_device.h"
#include "port/port_backend.h"

namespace ombrel::port {

class DirectPort : public PortBackend {
 public:
  // Access to the two registers has been granted; `claim` is null or an
  // open, claimed device that keeps other drivers off the port. Without a
  // claim, `lock` keeps other runs off it.
  DirectPort(uint32_t base, std::unique_ptr<PpdevDevice> claim,
             std::unique_ptr<PortLock> lock = nullptr)
      : base_(base), claim_(std::move(claim)), lock_(std::move(lock)) {}

  uint8_t ReadData() override { return DirectRead(base_); }
  void WriteData(uint8_t value) override { DirectWrite(base_, value); }
  uint8_t ReadStatus() override { return DirectRead(base_ + 1); }
  uint32_t Base() const override { return base_; }
  std::string Describe() const override;

 private:
  uint32_t base_;
  std::unique_ptr<PpdevDevice> claim_;
  std::unique_ptr<PortLock> lock_;
};

// "0x378 (direct I/O)", or "0x378 (direct I/O, /dev/parport0 claimed)" with
// a claimed device.
std::string DescribeDirectAccess(uint32_t base, const std::string& claimedDevice);

}  // namespace ombrel::port
