// Every access with in and out instructions.
#include "port/direct_port.h"

#include <cstdio>

namespace ombrel::port {

std::string DirectPort::Describe() const {
  char text[64];
  std::snprintf(text, sizeof text, "0x%x (direct I/O", base_);
  std::string description = text;
  if (claim_) description += ", " + claim_->path() + " claimed";
  return description + ")";
}

}  // namespace ombrel::port
