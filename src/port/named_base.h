// A base the user names: the parallel ports the system lists, and where
// port access may go.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::port {

struct ParallelPortEntry {
  std::string name;     // "parport0" (a device node under /dev) or "LPT1"
  long long base = -1;  // I/O address of its data register, -1 when unknown
};

// Poking an I/O address that is no parallel port can hang a machine, so a
// base the user names must be one the system lists, or, while it lists
// none, a standard one.
enum class BaseRule {
  kAllowed,
  kNotListed,    // the system lists parallel ports, but none at the base
  kNotStandard,  // it lists none, and the base is not 0x378, 0x278 or 0x3bc
};

// The rule for a base the user named, given the ports the system lists.
BaseRule RuleForNamedBase(uint32_t base, const std::vector<ParallelPortEntry>& ports);

// The base listed for the port `name` ("LPT1"), in any case; -1 when it is
// listed with no base.
std::optional<long long> BaseOfPortNamed(const std::vector<ParallelPortEntry>& ports,
                                         const std::string& name);

// "parport0 at 0x378, parport1 at 0x278", or "none".
std::string DescribePorts(const std::vector<ParallelPortEntry>& ports);

// An I/O base as messages show it: "0x378".
std::string Hex(uint32_t value);

}  // namespace ombrel::port
