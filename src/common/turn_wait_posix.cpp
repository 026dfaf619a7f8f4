// The pause between two tries of a wait for a turn, on POSIX systems.
#include <time.h>

#include "common/turn_wait.h"

namespace ombrel {

// A signal whose handler runs on this thread cuts the pause short (EINTR):
// the rest is not slept, so that the wait's check after it ends the wait
// at once on an ending signal, and goes on trying on any other.
void PauseBetweenTries() {
  const timespec pause{0, 20'000'000};
  nanosleep(&pause, nullptr);
}

}  // namespace ombrel
