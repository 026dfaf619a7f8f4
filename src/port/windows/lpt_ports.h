// The parallel ports Windows lists: each LPTn device and its I/O base.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "port/named_base.h"

namespace ombrel::port {

// Every present device of the Ports class whose port name begins with LPT
// ("LPT1"), with the base of its first I/O range (-1 when it has none), in
// the order Windows gives them.
std::vector<ParallelPortEntry> ListLptPorts();

// The base Windows lists for the port `name` ("LPT1"); throws RunFailure
// when it lists none by that name or gives it no I/O range.
uint32_t BaseOfLptName(const std::string& name);

}  // namespace ombrel::port
