// An output that names a stream the run already writes to.
#pragma once

#include <sys/stat.h>

#include <string>

namespace ombrel::transfer {

// The descriptor, open for writing and given to the run when it started,
// that `path` names: a console stream by name (/dev/stdout, /dev/stderr,
// /dev/fd/N, /proc/self/fd/N), or by being its very file (`-out.bin` with
// `> out.bin`). -1 when none is. Written through that descriptor, an output
// goes where the stream stands and appends where it appends; opened afresh
// it would overwrite what the stream holds from its first byte.
int HeldStreamNamed(const std::string& path);

// Whether the file `info` describes is one the run opened for writing
// itself, on a descriptor other than `except` (the simulated board's memory,
// a log, a lock file): an output replacing it would destroy what the run
// keeps there.
bool RunWritesFile(const struct stat& info, int except);

}  // namespace ombrel::transfer
