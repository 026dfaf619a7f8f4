// One try of the write lock that keeps two runs on one board or port apart.
#pragma once

#include <sys/types.h>

namespace ombrel {

// Takes a write lock of the open file description `fd` on `length` bytes
// from `start` (0: to the end of the file), without waiting: 0, EINTR
// while another open holds a lock there (the turn is another run's, as
// WaitForTurn's attempt says it), or the errno of the failure. The lock
// belongs to the open, so that other opens of the file by this process,
// and their closing, leave it be; it ends with the open's last descriptor.
int TryWriteLock(int fd, off_t start = 0, off_t length = 0);

}  // namespace ombrel
