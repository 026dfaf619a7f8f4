// The pause between two tries of a wait for a turn, on Windows.
#include <windows.h>

#include "common/turn_wait.h"

namespace ombrel {

// Ctrl-C is noted by the console's handler thread; the next check after
// the pause sees it.
void PauseBetweenTries() {
  Sleep(20);
}

}  // namespace ombrel
