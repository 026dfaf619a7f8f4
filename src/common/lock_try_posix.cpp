// One try of the write lock that keeps two runs on one board or port apart.
#include "common/lock_try_posix.h"

#include <fcntl.h>

#include <cerrno>

namespace ombrel {

int TryWriteLock(int fd, off_t start, off_t length) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
  // A lock held elsewhere is refused with either, as systems differ.
  return errno == EAGAIN || errno == EACCES ? EINTR : errno;
}

}  // namespace ombrel
