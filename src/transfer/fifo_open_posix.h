// Opening a FIFO, which waits for a process at its other end.
#pragma once

#include <string>

namespace ombrel::transfer {

// Opens the FIFO `path` with `flags` (O_RDONLY or O_WRONLY, close-on-exec
// added), waiting for the other end for as long as it takes. A signal noted
// before or during the wait ends it: -1 with EINTR, nothing left open.
// -1 with errno when the open fails.
int OpenFifoUnlessInterrupted(const std::string& path, int flags);

}  // namespace ombrel::transfer
