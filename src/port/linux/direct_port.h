// Every access with in and out instructions, the port claimed through ppdev
// where a device for it could be had, and the attempts that reach a port so.
#pragma once

#include <memory>
#include <string>

#include "port/linux/direct_io.h"
#include "port/linux/port_lock.h"
#include "port/linux/port_search.h"
#include "port/linux/ppdev_device.h"
#include "port/named_base.h"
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

// Asks the kernel for the requested base's two registers; a base the user
// named only where RuleForNamedBase allows, else the kernel is not asked.
DirectGrant GrantDirectAccess(PortSearch& search);

// Direct access with the base's ppdev device claimed, which keeps other
// drivers off the port. Gives no reason: the attempts of each alone do.
Attempted AttemptPpdevWithDirectIo(PortSearch& search);

// Direct access alone, holding the port's lock file, since nothing else
// keeps two runs on the port apart.
Attempted AttemptDirectIoWithLock(PortSearch& search);

// What stands in the way of direct access: the rule for a named base, the
// build (`built`), the errno of the request, and the kernel's lockdown text.
std::string DirectAccessReason(uint32_t base, BaseRule rule, bool built, int error,
                               const std::string& lockdown);

// True when the lockdown file shows a mode other than "none" selected.
bool LockdownActive(const std::string& lockdownText);

}  // namespace ombrel::port
