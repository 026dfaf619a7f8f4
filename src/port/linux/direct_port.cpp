// Every access with in and out instructions.
#include "port/linux/direct_port.h"

#include <cstdio>

namespace ombrel::port {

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

}  // namespace ombrel::port
