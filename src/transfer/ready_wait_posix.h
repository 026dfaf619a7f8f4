// Waiting on a descriptor that another process makes ready, in a way that
// every ending signal cuts short.
#pragma once

namespace ombrel::transfer {

// Until `fd` is ready for `events` (or has failed, which is left for the
// read or write to report), or a signal is noted: its number then, else 0.
// The ending signals are blocked but inside ppoll, so one that comes just
// before the wait still ends it; the noted flag is looked at every
// `lookMilliseconds` too, for a signal another thread took.
int WaitUntilReady(int fd, short events, int lookMilliseconds);

}  // namespace ombrel::transfer
