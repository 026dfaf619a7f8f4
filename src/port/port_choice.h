// Which way to reach the real port, and what to tell a user when none works.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "port/parallel_port_list.h"

namespace ombrel::port {

// What was found while looking for the port; errors are errno values, 0
// for success.
struct PortFindings {
  uint32_t base = 0;
  std::vector<ParallelPortEntry> ports;  // as the kernel lists them
  std::string device;                    // "/dev/parportN" whose base is `base`, or empty
  int deviceError = 0;                   // opening and claiming it
  std::string deviceGroup;               // group that owns the device node
  bool directBuilt = false;              // this build can do direct port access
  int directError = 0;                   // asking the kernel for the two registers
  std::string lockdown;                  // text of /sys/kernel/security/lockdown, if any
};

enum class PortAccess {
  kPpdev,            // every access through the ppdev driver
  kDirectWithClaim,  // in/out instructions, with the port claimed through ppdev
  kDirect,           // in/out instructions alone
  kNone,
};

PortAccess ChooseAccess(const PortFindings& findings);

// One message that says what was found and what to do.
std::string UnavailableMessage(const PortFindings& findings);

// True when the lockdown file shows a mode other than "none" selected.
bool LockdownActive(const std::string& lockdownText);

}  // namespace ombrel::port
