// What both platforms' waits for another run say.
#include "common/turn_wait.h"

#include "common/notice.h"
#include "common/run_failure.h"

namespace ombrel {

void NoteWaitingFor(const std::string& what) {
  Notice("waiting for another run on " + what);
}

void ThrowInterruptedWaitingFor(const std::string& what, int signalNumber) {
  throw RunFailure("interrupted while waiting for another run on " + what, 128 + signalNumber);
}

}  // namespace ombrel
