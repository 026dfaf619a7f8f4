// Every access through the kernel's ppdev driver.
#pragma once

#include <memory>

#include "port/linux/ppdev_device.h"
#include "port/port_backend.h"

namespace ombrel::port {

class PpdevPort : public PortBackend {
 public:
  // `device` is open and claimed.
  PpdevPort(uint32_t base, std::unique_ptr<PpdevDevice> device)
      : base_(base), device_(std::move(device)) {}

  uint8_t ReadData() override { return device_->ReadData(); }
  void WriteData(uint8_t value) override { device_->WriteData(value); }
  uint8_t ReadStatus() override { return device_->ReadStatus(); }
  uint32_t Base() const override { return base_; }
  std::string Describe() const override { return device_->path() + " (ppdev)"; }

 private:
  uint32_t base_;
  std::unique_ptr<PpdevDevice> device_;
};

}  // namespace ombrel::port
