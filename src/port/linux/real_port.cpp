// The real port on Linux: the base a request stands for, and the port open.
#include "port/real_port.h"

#include "port/linux/linux_opener.h"
#include "port/linux/parallel_port_list.h"

namespace ombrel::port {

// ppdev itself needs no base, so for a node the kernel lists under no name
// the fallback stands in.
uint32_t BaseOfRequest(const PortRequest& request, uint32_t fallback) {
  if (request.kind != PortRequest::Kind::kDevice) return request.base;
  return static_cast<uint32_t>(
      BaseOfDevice(ListParallelPorts(kParportProcFolder), request.device).value_or(fallback));
}

std::unique_ptr<PortBackend> OpenRealPort(const PortRequest& request) {
  return OpenLinuxPort(request, LinuxSystem{});
}

}  // namespace ombrel::port
