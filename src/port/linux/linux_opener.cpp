// The real port on Linux: each kind of request and the attempts that reach
// it, in order.
#include "port/linux/linux_opener.h"

#include "common/run_failure.h"
#include "port/linux/direct_port.h"
#include "port/linux/ppdev_port.h"
#include "port/linux/privileges.h"
#include "port/named_base.h"

namespace ombrel::port {
namespace {

// How messages name the port of a request, and the attempts that reach it.
struct Route {
  PortRequest::Kind kind;
  std::string (*portName)(const PortRequest& request);
  std::span<const Attempt> attempts;
};

std::string AtBase(const PortRequest& request) {
  return "at " + Hex(request.base);
}
std::string PpdevDeviceName(const PortRequest& request) {
  return request.device + " (ppdev)";
}

// A base is reached through its ppdev device where the kernel lists one,
// and directly where the kernel grants that; with both, the claim only
// keeps other drivers off the port.
constexpr Attempt kBaseAttempts[] = {AttemptPpdevWithDirectIo, AttemptPpdev,
                                     AttemptDirectIoWithLock};
constexpr Attempt kDeviceAttempts[] = {AttemptNamedPpdev};

constexpr Route kRoutes[] = {
    {PortRequest::Kind::kDefault, AtBase, kBaseAttempts},
    {PortRequest::Kind::kBase, AtBase, kBaseAttempts},
    {PortRequest::Kind::kDevice, PpdevDeviceName, kDeviceAttempts},
};

}  // namespace

std::unique_ptr<PortBackend> OpenFirstOf(std::span<const Attempt> attempts, PortSearch& search,
                                         const std::string& portName) {
  std::string reasons;
  for (const Attempt attempt : attempts) {
    Attempted attempted = attempt(search);
    if (attempted.backend) return std::move(attempted.backend);
    if (attempted.reason.empty()) continue;
    if (!reasons.empty()) reasons += "; ";
    reasons += attempted.reason;
  }
  throw RunFailure("cannot reach the parallel port " + portName + ": " + reasons);
}

std::unique_ptr<PortBackend> OpenLinuxPort(const PortRequest& request, const LinuxSystem& system) {
  for (const Route& route : kRoutes) {
    if (route.kind != request.kind) continue;
    PortSearch search(request, system);
    std::unique_ptr<PortBackend> backend =
        OpenFirstOf(route.attempts, search, route.portName(request));
    DropSetuidPrivileges();
    return backend;
  }
  throw RunFailure("this build cannot reach a port of that kind");
}

}  // namespace ombrel::port
