// One search for a real port on Linux: what its attempts share.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "port/linux/direct_io.h"
#include "port/linux/parallel_port_list.h"
#include "port/linux/port_lock.h"
#include "port/linux/ppdev_device.h"
#include "port/port_backend.h"
#include "port/port_request.h"

namespace ombrel::port {

// Where the search looks; tests put a scratch tree and a stand-in for the
// kernel's grant of direct access in place of the system's own.
struct LinuxSystem {
  std::string procFolder = kParportProcFolder;  // the kernel's port list
  std::string deviceFolder = "/dev";            // where its parportN nodes are
  std::string lockdownFile = "/sys/kernel/security/lockdown";
  std::string lockFolder = kPortLockFolder;
  bool directBuilt = DirectAccessBuilt();
  int (*requestDirectAccess)(uint32_t base) = RequestDirectAccess;
};

// What one attempt came to: an open backend, or why that way to the port
// cannot be had. An attempt that only combines the ways of other attempts
// gives no reason of its own: theirs say it.
struct Attempted {
  std::unique_ptr<PortBackend> backend;
  std::string reason;
};

// The ppdev device of the requested base, open and claimed, or why not.
struct DeviceClaim {
  std::unique_ptr<PpdevDevice> device;
  std::string reason;
};

// Direct access to the requested base's two registers, or why not.
struct DirectGrant {
  bool granted = false;
  std::string reason;
};

// Each piece is had at most once, the first time an attempt asks for it,
// so that two attempts that use one device claim or one grant of direct
// access ask the kernel once, in the order of the attempts.
class PortSearch {
 public:
  PortSearch(const PortRequest& request, const LinuxSystem& system)
      : request_(request), system_(system) {}

  const PortRequest& request() const { return request_; }
  const LinuxSystem& system() const { return system_; }
  const std::vector<ParallelPortEntry>& ListedPorts();
  DeviceClaim& Claim();
  DirectGrant& Grant();

 private:
  PortRequest request_;
  LinuxSystem system_;
  std::optional<std::vector<ParallelPortEntry>> ports_;
  std::optional<DeviceClaim> claim_;
  std::optional<DirectGrant> grant_;
};

// One way to the port, tried with what the search has found so far.
using Attempt = Attempted (*)(PortSearch& search);

}  // namespace ombrel::port
