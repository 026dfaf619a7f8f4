// Waiting for another run to finish with a shared port or board: a try,
// repeated, the same on every platform.
#include "common/turn_wait.h"

#include <cerrno>
#include <chrono>

#include "common/interrupt_signal.h"
#include "common/notice.h"
#include "common/run_failure.h"

namespace ombrel {
namespace {

constexpr auto kQuietWait = std::chrono::seconds(1);

}  // namespace

int WaitForTurn(const std::function<int()>& attempt, const std::string& what) {
  return WaitFor(attempt, [&what] { return "another run on " + what; });
}

int WaitFor(const std::function<int()>& attempt, const std::function<std::string()>& waitingFor) {
  // The steady clock: a wall clock set back would hold the notice off.
  const auto start = std::chrono::steady_clock::now();
  bool noticed = false;
  for (;;) {
    const int result = attempt();
    // Checked whatever the attempt gave: a signal that came while it ran
    // did not cut it short, and the run must not go on to the port.
    if (const int signalNumber = PendingInterrupt()) {
      throw RunFailure("interrupted while waiting for " + waitingFor(), 128 + signalNumber);
    }
    if (result != EINTR) return result;
    if (!noticed && std::chrono::steady_clock::now() - start >= kQuietWait) {
      Notice("waiting for " + waitingFor());
      noticed = true;
    }
    PauseBetweenTries();
  }
}

}  // namespace ombrel
