// A base the user names: the parallel ports the system lists, and where
// port access may go.
#include "port/named_base.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace ombrel::port {

constexpr uint32_t kStandardBases[] = {0x378, 0x278, 0x3bc};

BaseRule RuleForNamedBase(uint32_t base, const std::vector<ParallelPortEntry>& ports) {
  for (const ParallelPortEntry& port : ports) {
    if (port.base == static_cast<long long>(base)) return BaseRule::kAllowed;
  }
  if (!ports.empty()) return BaseRule::kNotListed;
  for (const uint32_t standard : kStandardBases) {
    if (base == standard) return BaseRule::kAllowed;
  }
  return BaseRule::kNotStandard;
}

std::optional<long long> BaseOfPortNamed(const std::vector<ParallelPortEntry>& ports,
                                         const std::string& name) {
  const auto sameLetters = [](char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) ==
           std::toupper(static_cast<unsigned char>(b));
  };
  for (const ParallelPortEntry& port : ports) {
    if (std::equal(port.name.begin(), port.name.end(), name.begin(), name.end(), sameLetters)) {
      return port.base;
    }
  }
  return std::nullopt;
}

std::string DescribePorts(const std::vector<ParallelPortEntry>& ports) {
  if (ports.empty()) return "none";
  std::string text;
  for (const ParallelPortEntry& port : ports) {
    if (!text.empty()) text += ", ";
    char base[32] = "an unknown address";
    if (port.base >= 0) std::snprintf(base, sizeof base, "0x%llx", port.base);
    text += port.name + " at " + base;
  }
  return text;
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

}  // namespace ombrel::port
