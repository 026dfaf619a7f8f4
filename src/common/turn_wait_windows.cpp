// Waiting for another run to finish with a shared port or board, on Windows:
// no timer signal cuts a call short there, so the attempt is a try, repeated.
#include <windows.h>

#include <cerrno>
#include <chrono>

#include "common/interrupt_signal.h"
#include "common/turn_wait.h"

namespace ombrel {
namespace {

constexpr DWORD kTryIntervalMilliseconds = 20;
constexpr auto kQuietWait = std::chrono::seconds(1);

}  // namespace

int WaitFor(const std::function<int()>& attempt, const std::function<std::string()>& waitingFor) {
  const auto start = std::chrono::steady_clock::now();
  bool noticed = false;
  for (;;) {
    const int result = attempt();
    // Checked whatever the attempt gave: a signal that came just before it
    // blocked did not cut it short, and the run must not go on to the port.
    if (const int signalNumber = PendingInterrupt()) {
      ThrowInterruptedWaitingFor(waitingFor(), signalNumber);
    }
    if (result != EINTR) return result;
    if (!noticed && std::chrono::steady_clock::now() - start >= kQuietWait) {
      NoteWaitingFor(waitingFor());
      noticed = true;
    }
    Sleep(kTryIntervalMilliseconds);
  }
}

}  // namespace ombrel
