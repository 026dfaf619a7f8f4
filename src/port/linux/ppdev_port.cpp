// Every access through the kernel's ppdev driver, and the attempts that
// reach a port so.
#include "port/linux/ppdev_port.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>

#include "common/run_failure.h"
#include "port/linux/privileges.h"

namespace ombrel::port {
namespace {

constexpr const char* kWhereToLook = "; the ppdev devices are listed by ls /dev/parport*";

// The device node of the port the kernel lists at `base`, or "".
std::string DeviceAt(uint32_t base, const std::vector<ParallelPortEntry>& ports,
                     const std::string& deviceFolder) {
  for (const ParallelPortEntry& port : ports) {
    if (port.base == static_cast<long long>(base)) return deviceFolder + "/" + port.name;
  }
  return "";
}

}  // namespace

DeviceClaim ClaimDeviceOfBase(PortSearch& search) {
  const PortRequest& request = search.request();
  const std::string device =
      DeviceAt(request.base, search.ListedPorts(), search.system().deviceFolder);
  if (device.empty()) {
    return {nullptr, MissingDeviceReason(request.base, search.ListedPorts(),
                                         request.kind == PortRequest::Kind::kBase)};
  }
  auto claimed = std::make_unique<PpdevDevice>();
  const int error = claimed->Open(device);
  if (error != 0) return {nullptr, DeviceReason(device, error, GroupOwning(device))};
  return {std::move(claimed), ""};
}

Attempted AttemptPpdev(PortSearch& search) {
  DeviceClaim& claim = search.Claim();
  if (!claim.device) return {nullptr, claim.reason};
  return {std::make_unique<PpdevPort>(search.request().base, std::move(claim.device)), ""};
}

Attempted AttemptNamedPpdev(PortSearch& search) {
  DropSetuidPrivileges();
  const PortRequest& request = search.request();
  struct stat info {};
  if (stat(request.device.c_str(), &info) != 0) {
    const int error = errno;
    return {nullptr, NamedDeviceReason(request.device, "", error, GroupOwning(request.device))};
  }
  const std::string notPpdev = NotPpdevReason(info.st_mode, major(info.st_rdev));
  if (!notPpdev.empty()) return {nullptr, NamedDeviceReason(request.device, notPpdev, 0, "")};
  auto device = std::make_unique<PpdevDevice>();
  const int error = device->Open(request.device);
  if (error != 0) {
    return {nullptr, NamedDeviceReason(request.device, "", error, GroupOwning(request.device))};
  }
  return {std::make_unique<PpdevPort>(request.base, std::move(device)), ""};
}

std::string MissingDeviceReason(uint32_t base, const std::vector<ParallelPortEntry>& ports,
                                bool baseNamed) {
  const std::string listed = "no /dev/parportN has base " + Hex(base) +
                             " (parallel ports the kernel lists: " + DescribePorts(ports) + ")";
  if (baseNamed && !ports.empty()) return listed;
  return listed +
         "; the kernel modules parport_pc and ppdev provide it: "
         "sudo modprobe parport_pc && sudo modprobe ppdev";
}

std::string DeviceReason(const std::string& device, int error, const std::string& group) {
  if (error == EACCES || error == EPERM) {
    const std::string owner = group.empty() ? "lp" : group;
    return "cannot open " + device + ": " + std::strerror(error) + "; it belongs to group " +
           owner + ": join it with 'sudo usermod -aG " + owner + " \"$USER\"' and log in again";
  }
  if (error == EBUSY) {
    return "cannot claim " + device + ": " + std::strerror(error) +
           "; another program holds the port exclusively";
  }
  return "cannot use " + device + ": " + std::strerror(error);
}

std::string NamedDeviceReason(const std::string& device, const std::string& notPpdev, int error,
                              const std::string& group) {
  if (!notPpdev.empty()) return "not a parallel-port device (" + notPpdev + ")" + kWhereToLook;
  if (error == ENOENT) return SystemErrorText("cannot open " + device, error) + kWhereToLook;
  return DeviceReason(device, error, group);
}

}  // namespace ombrel::port
