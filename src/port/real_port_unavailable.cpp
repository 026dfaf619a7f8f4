// Stand-in for platforms without a real parallel-port backend.
#include "common/run_failure.h"
#include "port/real_port.h"

namespace ombrel::port {

uint32_t BaseOfRequest(const PortRequest& request, uint32_t fallback) {
  const bool baseGiven =
      request.kind == PortRequest::Kind::kDefault || request.kind == PortRequest::Kind::kBase;
  return baseGiven ? request.base : fallback;
}

std::unique_ptr<PortBackend> OpenRealPort(const PortRequest&) {
  throw RunFailure("this build has no parallel-port access for this platform; use ombrel-sim");
}

}  // namespace ombrel::port
