// The parallel ports the kernel lists under /proc/sys/dev/parport.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "port/named_base.h"

namespace ombrel::port {

inline constexpr const char* kParportProcFolder = "/proc/sys/dev/parport";

// Every parportN folder of `procFolder`, in ascending N, with its base.
std::vector<ParallelPortEntry> ListParallelPorts(const std::string& procFolder);

// The first number of a base-addr file: "888\t-1\n" gives 888.
std::optional<long long> ReadBaseAddress(const std::string& path);

// The base the kernel lists for `device` when it is "/dev/parportN".
std::optional<long long> BaseOfDevice(const std::vector<ParallelPortEntry>& ports,
                                      const std::string& device);

}  // namespace ombrel::port
