// The real port on Linux: each kind of request and the attempts that reach
// it, in order.
#include "port/linux/linux_opener.h"

#include <array>

#include "common/run_failure.h"
#include "port/ftdi/ftdi_adapter_opener.h"
#include "port/linux/direct_port.h"
#include "port/linux/gpio_kernel_calls.h"
#include "port/linux/gpio_port.h"
#include "port/linux/parallel_port_list.h"
#include "port/linux/ppdev_port.h"
#include "port/linux/privileges.h"
#include "port/named_base.h"

namespace ombrel::port {
namespace {

// The most attempts one kind of request has; a row's list ends at its
// first empty place.
constexpr size_t kMostAttempts = 4;

// How messages name the port of a request, the attempts that reach it, and
// what the message adds when none does.
struct Route {
  PortRequest::Kind kind;
  std::string (*portName)(const PortRequest& request);
  std::array<Attempt, kMostAttempts> attempts;
  const char* afterReasons = "";
};

// With no port named the user may have none at all: most PCs today do not.
constexpr const char* kAdapterHint =
    "; an FTDI USB adapter (FT232H, FT2232H or FT232R) wired to the board's connector can stand "
    "in for a parallel port: --port=ftdi (see ombrel(1))";

std::string AtBase(const PortRequest& request) {
  return "at " + Hex(request.base);
}
std::string PpdevDeviceName(const PortRequest& request) {
  return request.device + " (ppdev)";
}
std::string AdapterPortName(const PortRequest& request) {
  return "ftdi:" + request.serial;
}

// The adapter's own messages say what stands in the way, so its attempt
// gives a backend or throws.
Attempted AttemptFtdiAdapter(PortSearch& search) {
  return {ftdi::OpenFtdiAdapter(search.request()), ""};
}

// A GPIO chip's messages name the chip and the line, so its attempt gives
// a backend or throws. The node is opened with the user's own rights.
Attempted AttemptGpioLines(PortSearch& search) {
  DropSetuidPrivileges();
  const PortRequest& request = search.request();
  return {gpio::OpenGpioPort(request, request.base,
                             gpio::KernelGpioCalls(search.system().deviceFolder)),
          ""};
}
std::string GpioPortName(const PortRequest& request) {
  return "gpio:" + request.device;
}

// A base is reached through its ppdev device where the kernel lists one,
// and directly where the kernel grants that; with both, the claim only
// keeps other drivers off the port. A device the user names is ppdev's; an
// FTDI adapter is reached through the driver library the program links.
constexpr Route kRoutes[] = {
    {PortRequest::Kind::kDefault,
     AtBase,
     {AttemptPpdevWithDirectIo, AttemptPpdev, AttemptDirectIoWithLock},
     kAdapterHint},
    {PortRequest::Kind::kBase,
     AtBase,
     {AttemptPpdevWithDirectIo, AttemptPpdev, AttemptDirectIoWithLock}},
    {PortRequest::Kind::kDevice, PpdevDeviceName, {AttemptNamedPpdev}},
    {PortRequest::Kind::kFtdi, AdapterPortName, {AttemptFtdiAdapter}},
    {PortRequest::Kind::kGpio, GpioPortName, {AttemptGpioLines}},
};

}  // namespace

std::unique_ptr<PortBackend> OpenFirstOf(std::span<const Attempt> attempts, PortSearch& search,
                                         const std::string& portName,
                                         const std::string& afterReasons) {
  std::string reasons;
  for (const Attempt attempt : attempts) {
    if (attempt == nullptr) break;
    Attempted attempted = attempt(search);
    if (attempted.backend) return std::move(attempted.backend);
    if (attempted.reason.empty()) continue;
    if (!reasons.empty()) reasons += "; ";
    reasons += attempted.reason;
  }
  throw RunFailure("cannot reach the parallel port " + portName + ": " + reasons + afterReasons);
}

std::unique_ptr<PortBackend> OpenLinuxPort(const PortRequest& request, const LinuxSystem& system) {
  for (const Route& route : kRoutes) {
    if (route.kind != request.kind) continue;
    PortSearch search(request, system);
    std::unique_ptr<PortBackend> backend =
        OpenFirstOf(route.attempts, search, route.portName(request), route.afterReasons);
    DropSetuidPrivileges();
    return backend;
  }
  throw RunFailure("this build cannot reach a port of that kind");
}

// ppdev itself needs no base, so for a node the kernel lists under no name
// the fallback stands in.
uint32_t BaseOfLinuxRequest(const PortRequest& request, uint32_t fallback,
                            const LinuxSystem& system) {
  if (request.kind == PortRequest::Kind::kDevice) {
    return static_cast<uint32_t>(
        BaseOfDevice(ListParallelPorts(system.procFolder), request.device).value_or(fallback));
  }
  const bool baseGiven =
      request.kind == PortRequest::Kind::kDefault || request.kind == PortRequest::Kind::kBase;
  return baseGiven ? request.base : fallback;
}

}  // namespace ombrel::port
