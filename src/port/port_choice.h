// Which way to reach the real port, and what to tell a user when none works.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "port/linux/parallel_port_list.h"

namespace ombrel::port {

// Where direct access to a base may go. Poking an I/O address that is no
// parallel port can hang a machine, so a base the user names must be one
// the kernel lists, or, while it lists none, a standard one.
enum class DirectRule {
  kAllowed,
  kNotListed,    // the kernel lists parallel ports, but none at the base
  kNotStandard,  // it lists none, and the base is not 0x378, 0x278 or 0x3bc
};

// The rule for a base the user named, given the ports the kernel lists.
DirectRule RuleForNamedBase(uint32_t base, const std::vector<ParallelPortEntry>& ports);

// What was found while looking for the port; errors are errno values, 0
// for success.
struct PortFindings {
  uint32_t base = 0;
  std::vector<ParallelPortEntry> ports;  // as the kernel lists them
  bool baseNamed = false;                // the user named the base
  bool deviceNamed = false;              // the user named `device`: ppdev alone
  std::string device;                    // "/dev/parportN" whose base is `base`, or empty
  std::string notPpdev;                  // why a named device is no ppdev node, or empty
  int deviceError = 0;                   // opening and claiming it
  std::string deviceGroup;               // group that owns the device node
  DirectRule directRule = DirectRule::kAllowed;
  bool directBuilt = false;  // this build can do direct port access
  int directError = 0;       // asking the kernel for the two registers
  std::string lockdown;      // text of /sys/kernel/security/lockdown, if any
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

// An I/O base as messages show it: "0x378".
std::string Hex(uint32_t value);

}  // namespace ombrel::port
