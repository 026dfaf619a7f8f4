// The real port on Windows: a DlPortIO-compatible library.
#include "port/real_port.h"

#include <vector>

#include "common/run_failure.h"
#include "port/ftdi/ftdi_adapter_opener.h"
#include "port/named_base.h"
#include "port/windows/lpt_ports.h"
#include "port/windows/port_library.h"

namespace ombrel::port {
namespace {

// Writing to an I/O address that is no parallel port can hang a machine, so
// a base the user names must be one Windows lists for an LPT port, or,
// while it lists none, a standard one: the rule of direct access on Linux.
void RefuseUnlistedBase(uint32_t base) {
  const std::vector<ParallelPortEntry> ports = ListLptPorts();
  switch (RuleForNamedBase(base, ports)) {
    case BaseRule::kAllowed:
      return;
    case BaseRule::kNotListed:
      throw RunFailure("port access is refused at " + Hex(base) +
                       ", where Windows lists no parallel port (it lists " + DescribePorts(ports) +
                       ")");
    case BaseRule::kNotStandard:
      throw RunFailure("port access is refused at " + Hex(base) +
                       ": Windows lists no parallel port, and then only 0x378, 0x278 and 0x3bc "
                       "are allowed");
  }
}

}  // namespace

// A device is refused when the port is opened, with the usage status; an
// LPT name stands for the base Windows lists for it.
uint32_t BaseOfRequest(const PortRequest& request, uint32_t fallback) {
  if (request.kind == PortRequest::Kind::kLptName) return BaseOfLptName(request.device);
  const bool baseGiven =
      request.kind == PortRequest::Kind::kDefault || request.kind == PortRequest::Kind::kBase;
  return baseGiven ? request.base : fallback;
}

// Windows has no device nodes for parallel ports: a port is its base.
std::unique_ptr<PortBackend> OpenRealPort(const PortRequest& request) {
  if (request.kind == PortRequest::Kind::kDevice) {
    throw RunFailure("on Windows a port is named by its I/O base, not as " + request.device +
                         ": give --port=0xBASE (Device Manager, the port's Resources, I/O Range)",
                     kExitUsage);
  }
  if (request.kind == PortRequest::Kind::kFtdi) return ftdi::OpenFtdiAdapter(request);
  if (request.kind == PortRequest::Kind::kBase) RefuseUnlistedBase(request.base);
  return std::make_unique<PortLibraryPort>(request.base);
}

}  // namespace ombrel::port
