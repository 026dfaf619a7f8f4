// The real port on Linux: the base a request stands for, and the port open.
#include "port/real_port.h"

#include "port/linux/linux_opener.h"

namespace ombrel::port {

uint32_t BaseOfRequest(const PortRequest& request, uint32_t fallback) {
  return BaseOfLinuxRequest(request, fallback, LinuxSystem{});
}

std::unique_ptr<PortBackend> OpenRealPort(const PortRequest& request) {
  return OpenLinuxPort(request, LinuxSystem{});
}

}  // namespace ombrel::port
