// A log file named as the file standard output or error already goes to.
#include <sys/stat.h>
#include <unistd.h>

#include "sim/standard_stream_named.h"

namespace ombrel::sim {

std::FILE* StandardStreamNamed(const std::string& path) {
  struct stat named {};
  if (stat(path.c_str(), &named) != 0) return nullptr;
  for (const int descriptor : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat standard {};
    if (fstat(descriptor, &standard) != 0) continue;
    if (standard.st_dev == named.st_dev && standard.st_ino == named.st_ino) {
      return descriptor == STDOUT_FILENO ? stdout : stderr;
    }
  }
  return nullptr;
}

}  // namespace ombrel::sim
