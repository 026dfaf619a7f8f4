// The three standard descriptors on POSIX systems: /dev/null on any that is closed.
#include <fcntl.h>
#include <poll.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>

#include "common/standard_descriptors.h"

namespace ombrel {

bool OpenMissingStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is taken, and the ones below are open by now.
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened == fd) continue;
    if (opened >= 0) close(opened);
    return false;
  }
  return true;
}

bool WritingWouldWait(std::FILE* stream) {
  pollfd out{fileno(stream), POLLOUT, 0};
  return poll(&out, 1, 0) == 0;
}

void DropOutputThatWouldWait(std::FILE* stream) {
  if (WritingWouldWait(stream)) __fpurge(stream);
}

}  // namespace ombrel
