// A log file named as the file standard output or error already goes to.
#pragma once

#include <cstdio>
#include <string>

namespace ombrel::sim {

// stdout or stderr when `path` names the file, pipe or terminal that one of
// them writes to (/dev/stdout, /dev/fd/2, or the file itself), else nullptr.
// A log opened anew on it would write from its own offset and overwrite the
// console's text, or have it overwrite its lines; through the stream itself
// the two stay whole and in order.
std::FILE* StandardStreamNamed(const std::string& path);

}  // namespace ombrel::sim
