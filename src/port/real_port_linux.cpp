// The real port on Linux: what can be had of it, and the backend to use.
#include <fstream>
#include <sstream>

#include "common/run_failure.h"
#include "port/direct_io.h"
#include "port/direct_port.h"
#include "port/port_choice.h"
#include "port/ppdev_device.h"
#include "port/ppdev_port.h"
#include "port/privileges.h"
#include "port/real_port.h"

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
// drivers off the port.
PortFindings Look(uint32_t base, PpdevDevice& device) {
  PortFindings findings;
  findings.base = base;
  findings.ports = ListParallelPorts(kParportProcFolder);
  for (const ParallelPortEntry& port : findings.ports) {
    if (port.base == static_cast<long long>(base)) {
      findings.device = "/dev/" + port.name;
      break;
    }
  }
  if (!findings.device.empty()) {
    findings.deviceError = device.Open(findings.device);
    if (findings.deviceError != 0) findings.deviceGroup = GroupOwning(findings.device);
  }
  findings.directBuilt = DirectAccessBuilt();
  findings.directError = RequestDirectAccess(base);
  if (findings.directError != 0) findings.lockdown = ReadSmallFile(kLockdownFile);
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
      return std::make_unique<DirectPort>(base, nullptr);
    case PortAccess::kNone:
      break;
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<PortBackend> OpenRealPort(uint32_t base) {
  auto device = std::make_unique<PpdevDevice>();
  const PortFindings findings = Look(base, *device);
  const PortAccess access = ChooseAccess(findings);
  if (access == PortAccess::kNone) throw RunFailure(UnavailableMessage(findings));
  std::unique_ptr<PortBackend> backend = MakeBackend(access, base, std::move(device));
  DropSetuidPrivileges();
  return backend;
}

}  // namespace ombrel::port
