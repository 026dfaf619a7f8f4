// Which way to reach the real port, and what to tell a user when none works.
#include "port/port_choice.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/run_failure.h"

namespace ombrel::port {
namespace {

bool DeviceUsable(const PortFindings& f) {
  return !f.device.empty() && f.notPpdev.empty() && f.deviceError == 0;
}
bool DirectGranted(const PortFindings& f) {
  return f.directRule == DirectRule::kAllowed && f.directBuilt && f.directError == 0;
}

constexpr uint32_t kStandardBases[] = {0x378, 0x278, 0x3bc};

std::string DeviceProblem(const PortFindings& f) {
  if (f.device.empty()) {
    const std::string listed = "no /dev/parportN has base " + Hex(f.base) +
                               " (parallel ports the kernel lists: " + DescribePorts(f.ports) + ")";
    // With ports listed, the drivers are loaded: the base is another one.
    if (f.baseNamed && !f.ports.empty()) return listed;
    return listed +
           "; the kernel modules parport_pc and ppdev provide it: "
           "sudo modprobe parport_pc && sudo modprobe ppdev";
  }
  if (f.deviceError == EACCES || f.deviceError == EPERM) {
    const std::string group = f.deviceGroup.empty() ? "lp" : f.deviceGroup;
    return "cannot open " + f.device + ": " + std::strerror(f.deviceError) +
           "; it belongs to group " + group + ": join it with 'sudo usermod -aG " + group +
           " \"$USER\"' and log in again";
  }
  if (f.deviceError == EBUSY) {
    return "cannot claim " + f.device + ": " + std::strerror(f.deviceError) +
           "; another program holds the port exclusively";
  }
  return "cannot use " + f.device + ": " + std::strerror(f.deviceError);
}

std::string NamedDeviceProblem(const PortFindings& f) {
  constexpr const char* kWhereToLook = "; the ppdev devices are listed by ls /dev/parport*";
  if (!f.notPpdev.empty()) return "not a parallel-port device (" + f.notPpdev + ")" + kWhereToLook;
  if (f.deviceError == ENOENT) {
    return SystemErrorText("cannot open " + f.device, f.deviceError) + kWhereToLook;
  }
  return DeviceProblem(f);
}

std::string DirectProblem(const PortFindings& f) {
  if (f.directRule == DirectRule::kNotListed) {
    return "direct port access is refused at a base the kernel does not list as a parallel port";
  }
  if (f.directRule == DirectRule::kNotStandard) {
    return "direct port access is refused at " + Hex(f.base) +
           ": with no parallel-port driver loaded it is allowed only at 0x378, 0x278 and 0x3bc";
  }
  if (!f.directBuilt) return "direct port access is not available on this architecture";
  if (f.directError == ENOSYS) {
    return "direct port access is not available on this kernel (ioperm: " +
           std::string(std::strerror(f.directError)) + ")";
  }
  if (f.directError == EPERM || f.directError == EACCES) {
    std::string text = "direct port access to " + Hex(f.base) + " needs root or CAP_SYS_RAWIO";
    if (LockdownActive(f.lockdown)) {
      text += ", and the kernel's lockdown forbids it even for root";
    }
    return text;
  }
  return "direct port access failed (ioperm: " + std::string(std::strerror(f.directError)) + ")";
}

}  // namespace

DirectRule RuleForNamedBase(uint32_t base, const std::vector<ParallelPortEntry>& ports) {
  for (const ParallelPortEntry& port : ports) {
    if (port.base == static_cast<long long>(base)) return DirectRule::kAllowed;
  }
  if (!ports.empty()) return DirectRule::kNotListed;
  for (const uint32_t standard : kStandardBases) {
    if (base == standard) return DirectRule::kAllowed;
  }
  return DirectRule::kNotStandard;
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

bool LockdownActive(const std::string& lockdownText) {
  const size_t open = lockdownText.find('[');
  const size_t close = lockdownText.find(']', open);
  if (open == std::string::npos || close == std::string::npos) return false;
  return lockdownText.substr(open + 1, close - open - 1) != "none";
}

PortAccess ChooseAccess(const PortFindings& findings) {
  if (findings.deviceNamed) return DeviceUsable(findings) ? PortAccess::kPpdev : PortAccess::kNone;
  if (DeviceUsable(findings)) {
    return DirectGranted(findings) ? PortAccess::kDirectWithClaim : PortAccess::kPpdev;
  }
  return DirectGranted(findings) ? PortAccess::kDirect : PortAccess::kNone;
}

std::string UnavailableMessage(const PortFindings& findings) {
  if (findings.deviceNamed) {
    return "cannot reach the parallel port " + findings.device +
           " (ppdev): " + NamedDeviceProblem(findings);
  }
  return "cannot reach the parallel port at " + Hex(findings.base) + ": " +
         DeviceProblem(findings) + "; " + DirectProblem(findings);
}

}  // namespace ombrel::port
