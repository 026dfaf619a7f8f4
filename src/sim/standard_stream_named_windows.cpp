// A log file named as the file standard output or error already goes to:
// Windows has no name for them that a program could open.
#include "sim/standard_stream_named.h"

namespace ombrel::sim {

std::FILE* StandardStreamNamed(const std::string&) {
  return nullptr;
}

}  // namespace ombrel::sim
