// The parallel ports the kernel lists under /proc/sys/dev/parport.
#include "port/linux/parallel_port_list.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>

namespace ombrel::port {
namespace {

constexpr std::string_view kPrefix = "parport";

// "parport" followed by digits only; "default" and others are settings.
std::optional<long> PortNumberOf(const std::string& name) {
  if (name.size() <= kPrefix.size() || name.compare(0, kPrefix.size(), kPrefix) != 0) {
    return std::nullopt;
  }
  const std::string digits = name.substr(kPrefix.size());
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(c) != 0; })) {
    return std::nullopt;
  }
  long number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

}  // namespace

std::optional<long long> ReadBaseAddress(const std::string& path) {
  std::ifstream in(path);
  long long base = -1;
  if (!(in >> base) || base < 0) return std::nullopt;
  return base;
}

std::vector<ParallelPortEntry> ListParallelPorts(const std::string& procFolder) {
  std::vector<std::pair<long, ParallelPortEntry>> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(procFolder, error)) {
    const std::string name = entry.path().filename().string();
    const std::optional<long> number = PortNumberOf(name);
    if (!number) continue;
    ParallelPortEntry port{name,
                           ReadBaseAddress((entry.path() / "base-addr").string()).value_or(-1)};
    found.emplace_back(*number, port);
  }
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ParallelPortEntry> ports;
  for (auto& [number, port] : found) ports.push_back(port);
  return ports;
}

std::optional<long long> BaseOfDevice(const std::vector<ParallelPortEntry>& ports,
                                      const std::string& device) {
  for (const ParallelPortEntry& port : ports) {
    if (device == "/dev/" + port.name && port.base >= 0) return port.base;
  }
  return std::nullopt;
}

}  // namespace ombrel::port
