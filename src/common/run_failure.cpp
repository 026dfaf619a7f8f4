// Text of operating-system errors for run failures.
#include "common/run_failure.h"

#include <cstring>

namespace ombrel {

std::string SystemErrorText(const std::string& what, int errorNumber) {
  return what + ": " + std::strerror(errorNumber);
}

}  // namespace ombrel
