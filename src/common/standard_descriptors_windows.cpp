// The three standard descriptors on Windows: NUL on any that has no handle,
// as in a program started without a console or with a handle closed.
#include <fcntl.h>
#include <io.h>

#include <cstdint>

#include "common/standard_descriptors.h"

namespace ombrel {

bool OpenMissingStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    const intptr_t handle = _get_osfhandle(fd);
    // -2: the descriptor is there but has no stream behind it.
    if (handle != -1 && handle != -2) continue;
    const int opened = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
    if (opened < 0) return false;
    if (opened == fd) continue;
    const bool moved = _dup2(opened, fd) == 0;
    _close(opened);
    if (!moved) return false;
  }
  return true;
}

bool WritingWouldWait(std::FILE* /*stream*/) {
  return false;
}

void DropOutputThatWouldWait(std::FILE* /*stream*/) {}

}  // namespace ombrel
