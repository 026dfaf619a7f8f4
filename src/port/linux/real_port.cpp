// The real port on Linux: what can be had of it, and the backend to use.
#include "port/real_port.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "common/run_failure.h"
#include "port/linux/direct_io.h"
#include "port/linux/direct_port.h"
#include "port/linux/port_lock.h"
#include "port/linux/ppdev_device.h"
#include "port/linux/ppdev_port.h"
#include "port/linux/privileges.h"
#include "port/port_choice.h"

namespace ombrel::port {
namespace {

constexpr const char* kLockdownFile = "/sys/kernel/security/lockdown";

std::string ReadSmallFile(const char* path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The ppdev device for the base is claimed when it can be; direct access
// is asked for in any case, since with it the claim only keeps other
// drivers off the port. A base the user named is reached directly only
// where RuleForNamedBase allows.
PortFindings Look(const PortRequest& request, PpdevDevice& device) {
  PortFindings findings;
  findings.base = request.base;
  findings.ports = ListParallelPorts(kParportProcFolder);
  if (request.kind == PortRequest::Kind::kBase) {
    findings.baseNamed = true;
    findings.directRule = RuleForNamedBase(request.base, findings.ports);
  }
  for (const ParallelPortEntry& port : findings.ports) {
    if (port.base == static_cast<long long>(request.base)) {
      findings.device = "/dev/" + port.name;
      break;
    }
  }
  if (!findings.device.empty()) {
    findings.deviceError = device.Open(findings.device);
    if (findings.deviceError != 0) findings.deviceGroup = GroupOwning(findings.device);
  }
  findings.directBuilt = DirectAccessBuilt();
  if (findings.directRule == DirectRule::kAllowed) {
    findings.directError = RequestDirectAccess(request.base);
    if (findings.directError != 0) findings.lockdown = ReadSmallFile(kLockdownFile);
  }
  return findings;
}

// A device the user names must be a ppdev node before it is opened at all.
PortFindings LookAtNamedDevice(const PortRequest& request, PpdevDevice& device) {
  PortFindings findings;
  findings.deviceNamed = true;
  findings.base = request.base;
  findings.device = request.device;
  struct stat info {};
  if (stat(request.device.c_str(), &info) != 0) {
    findings.deviceError = errno;
  } else {
    findings.notPpdev = NotPpdevReason(info.st_mode, major(info.st_rdev));
    if (findings.notPpdev.empty()) findings.deviceError = device.Open(request.device);
  }
  if (findings.deviceError == EACCES || findings.deviceError == EPERM) {
    findings.deviceGroup = GroupOwning(request.device);
  }
  return findings;
}

std::unique_ptr<PortBackend> MakeBackend(PortAccess access, uint32_t base,
                                         std::unique_ptr<PpdevDevice> device) {
  switch (access) {
    case PortAccess::kPpdev:
      return std::make_unique<PpdevPort>(base, std::move(device));
    case PortAccess::kDirectWithClaim:
      return std::make_unique<DirectPort>(base, std::move(device));
    case PortAccess::kDirect:
      // Without a ppdev claim nothing else keeps two runs on the port apart.
      return std::make_unique<DirectPort>(
          base, nullptr,
          std::make_unique<PortLock>(kPortLockFolder, base, DescribeDirectAccess(base, "")));
    case PortAccess::kNone:
      break;
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<PortBackend> OpenRealPort(const PortRequest& request) {
  auto device = std::make_unique<PpdevDevice>();
  if (request.kind == PortRequest::Kind::kDevice) {
    // ppdev alone needs no privilege: a setuid start gives up root for good
    // before the named node is even looked at, so it is opened with the
    // user's own rights.
    DropSetuidPrivileges();
    const PortFindings findings = LookAtNamedDevice(request, *device);
    if (ChooseAccess(findings) == PortAccess::kNone) {
      throw RunFailure(UnavailableMessage(findings));
    }
    return std::make_unique<PpdevPort>(request.base, std::move(device));
  }
  const PortFindings findings = Look(request, *device);
  const PortAccess access = ChooseAccess(findings);
  if (access == PortAccess::kNone) throw RunFailure(UnavailableMessage(findings));
  std::unique_ptr<PortBackend> backend = MakeBackend(access, request.base, std::move(device));
  DropSetuidPrivileges();
  return backend;
}

}  // namespace ombrel::port
