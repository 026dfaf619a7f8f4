// What both platforms' waits for another run say.
#include "common/turn_wait.h"

#include "common/notice.h"
#include "common/run_failure.h"

namespace ombrel {

int WaitForTurn(const std::function<int()>& attempt, const std::string& what) {
  return WaitFor(attempt, [&what] { return "another run on " + what; });
}

void NoteWaitingFor(const std::string& waitingFor) {
  Notice("waiting for " + waitingFor);
}

void ThrowInterruptedWaitingFor(const std::string& waitingFor, int signalNumber) {
  throw RunFailure("interrupted while waiting for " + waitingFor, 128 + signalNumber);
}

}  // namespace ombrel
