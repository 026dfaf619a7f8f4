// Stand-in for platforms without a real parallel-port backend.
#include "common/run_failure.h"
#include "port/real_port.h"

namespace ombrel::port {

std::unique_ptr<PortBackend> OpenRealPort(const PortRequest&) {
  throw RunFailure("this build has no parallel-port access for this platform; use ombrel-sim");
}

}  // namespace ombrel::port
