// Every access with in and out instructions, and the attempts that reach a
// port so.
#include "port/linux/direct_port.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ombrel::port {
namespace {

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string IopermText(int error) {
  return "(ioperm: " + std::string(std::strerror(error)) + ")";
}

}  // namespace

std::string DirectPort::Describe() const {
  return DescribeDirectAccess(base_, claim_ ? claim_->path() : "");
}

std::string DescribeDirectAccess(uint32_t base, const std::string& claimedDevice) {
  char text[64];
  std::snprintf(text, sizeof text, "0x%x (direct I/O", base);
  std::string description = text;
  if (!claimedDevice.empty()) description += ", " + claimedDevice + " claimed";
  return description + ")";
}

DirectGrant GrantDirectAccess(PortSearch& search) {
  const PortRequest& request = search.request();
  const LinuxSystem& system = search.system();
  const BaseRule rule = request.kind == PortRequest::Kind::kBase
                            ? RuleForNamedBase(request.base, search.ListedPorts())
                            : BaseRule::kAllowed;
  int error = 0;
  if (rule == BaseRule::kAllowed) error = system.requestDirectAccess(request.base);
  if (rule == BaseRule::kAllowed && system.directBuilt && error == 0) return {true, ""};
  const std::string lockdown = error != 0 ? ReadSmallFile(system.lockdownFile) : "";
  return {false, DirectAccessReason(request.base, rule, system.directBuilt, error, lockdown)};
}

Attempted AttemptPpdevWithDirectIo(PortSearch& search) {
  DeviceClaim& claim = search.Claim();
  if (!claim.device || !search.Grant().granted) return {};
  return {std::make_unique<DirectPort>(search.request().base, std::move(claim.device)), ""};
}

Attempted AttemptDirectIoWithLock(PortSearch& search) {
  const DirectGrant& grant = search.Grant();
  if (!grant.granted) return {nullptr, grant.reason};
  const uint32_t base = search.request().base;
  auto lock =
      std::make_unique<PortLock>(search.system().lockFolder, base, DescribeDirectAccess(base, ""));
  return {std::make_unique<DirectPort>(base, nullptr, std::move(lock)), ""};
}

std::string DirectAccessReason(uint32_t base, BaseRule rule, bool built, int error,
                               const std::string& lockdown) {
  if (rule == BaseRule::kNotListed) {
    return "direct port access is refused at a base the kernel does not list as a parallel port";
  }
  if (rule == BaseRule::kNotStandard) {
    return "direct port access is refused at " + Hex(base) +
           ": with no parallel-port driver loaded it is allowed only at 0x378, 0x278 and 0x3bc";
  }
  if (!built) return "direct port access is not available on this architecture";
  if (error == ENOSYS)
    return "direct port access is not available on this kernel " + IopermText(error);
  if (error == EPERM || error == EACCES) {
    std::string text = "direct port access to " + Hex(base) + " needs root or CAP_SYS_RAWIO";
    if (LockdownActive(lockdown)) text += ", and the kernel's lockdown forbids it even for root";
    return text;
  }
  return "direct port access failed " + IopermText(error);
}

bool LockdownActive(const std::string& lockdownText) {
  const size_t open = lockdownText.find('[');
  const size_t close = lockdownText.find(']', open);
  if (open == std::string::npos || close == std::string::npos) return false;
  return lockdownText.substr(open + 1, close - open - 1) != "none";
}

}  // namespace ombrel::port
