// Every access through the kernel's ppdev driver, and the attempts that
// reach a port so.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "port/linux/port_search.h"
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

// The device the kernel lists at the requested base, opened and claimed.
DeviceClaim ClaimDeviceOfBase(PortSearch& search);

// The port of the requested base through ppdev alone.
Attempted AttemptPpdev(PortSearch& search);

// The device the user named, through ppdev alone. It needs no privilege: a
// setuid start gives up root for good before the node is even looked at,
// so it is opened with the user's own rights; it must be a ppdev node.
Attempted AttemptNamedPpdev(PortSearch& search);

// Why no device of the kernel's has the base: the modules' hint unless the
// user named a base while the kernel lists ports, which shows the drivers
// are loaded.
std::string MissingDeviceReason(uint32_t base, const std::vector<ParallelPortEntry>& ports,
                                bool baseNamed);

// Why `device` could not be opened and claimed (an errno); `group` owns it.
std::string DeviceReason(const std::string& device, int error, const std::string& group);

// Why the device the user named cannot be used: `notPpdev` (NotPpdevReason)
// when it is no ppdev node, else the errno of looking at it or opening it.
std::string NamedDeviceReason(const std::string& device, const std::string& notPpdev, int error,
                              const std::string& group);

}  // namespace ombrel::port
