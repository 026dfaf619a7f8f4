// Text of operating-system errors for run failures.
#include "common/run_failure.h"

#include <cerrno>
#include <cstring>

namespace ombrel {

std::string SystemErrorText(const std::string& what, int errorNumber) {
#ifdef _WIN32
  // Windows' C library says "Permission denied" for a file that another
  // program holds open without sharing it; the opens that meet one give
  // EBUSY (kErrorHeldElsewhere) instead, which no other open there does.
  if (errorNumber == kErrorHeldElsewhere) {
    return what +
           ": another program has it open and shares it with no one (a sharing "
           "violation): close it there, or name another file, and run again";
  }
#endif
  return what + ": " + std::strerror(errorNumber);
}

}  // namespace ombrel
