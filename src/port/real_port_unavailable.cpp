// Stand-in for platforms without a real parallel-port backend.
#include "common/run_failure.h"
#include "port/real_port.h"

namespace ombrel::port {

uint32_t BaseOfRequest(const PortRequest& request, uint32_t fallback) {
  return request.kind == PortRequest::Kind::kDevice ? fallback : request.base;
}

std::unique_ptr<PortBackend> OpenRealPort(const PortRequest&) {
  throw RunFailure("this build has no parallel-port access for this platform; use ombrel-sim");
}

}  // namespace ombrel::port
