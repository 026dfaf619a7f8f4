// Waiting for another run to finish with a shared port or board.
#include <sys/time.h>

#include <cerrno>
#include <csignal>

#include "common/interrupt_signal.h"
#include "common/turn_wait.h"

namespace ombrel {
namespace {

volatile std::sig_atomic_t secondsWaited = 0;

extern "C" void NoteSecond(int /*signalNumber*/) {
  secondsWaited = secondsWaited + 1;
}

// The timer's SIGALRM comes from the kernel; one that a process sent (kill,
// timeout -s ALRM) ends the run as every other ending signal does, unless
// the run started with SIGALRM ignored (then NoteSecond alone is installed).
extern "C" void NoteSecondOrAlarm(int signalNumber, siginfo_t* info, void* /*context*/) {
  if (info != nullptr &&
      (info->si_code == SI_USER || info->si_code == SI_QUEUE || info->si_code == SI_TKILL)) {
    NoteInterrupt(signalNumber);
    return;
  }
  NoteSecond(signalNumber);
}

// A timer that ticks once a second, and its handler, for as long as it
// lives; without SA_RESTART, so that each tick ends a blocking call with
// EINTR.
class SecondTicks {
 public:
  SecondTicks() {
    secondsWaited = 0;
    sigaction(SIGALRM, nullptr, &previous_);
    struct sigaction action {};
    if (previous_.sa_handler == SIG_IGN) {
      action.sa_handler = NoteSecond;
    } else {
      action.sa_sigaction = NoteSecondOrAlarm;
      action.sa_flags = SA_SIGINFO;
    }
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    const itimerval everySecond{{1, 0}, {1, 0}};
    setitimer(ITIMER_REAL, &everySecond, nullptr);
  }
  ~SecondTicks() {
    const itimerval stopped{};
    setitimer(ITIMER_REAL, &stopped, nullptr);
    sigaction(SIGALRM, &previous_, nullptr);
  }
  SecondTicks(const SecondTicks&) = delete;
  SecondTicks& operator=(const SecondTicks&) = delete;

 private:
  struct sigaction previous_ {};
};

}  // namespace

int WaitFor(const std::function<int()>& attempt, const std::function<std::string()>& waitingFor) {
  const SecondTicks ticks;
  bool noticed = false;
  for (;;) {
    const int result = attempt();
    // Checked whatever the attempt gave: a signal that came just before it
    // blocked did not cut it short, and the run must not go on to the port.
    if (const int signalNumber = PendingInterrupt()) {
      ThrowInterruptedWaitingFor(waitingFor(), signalNumber);
    }
    if (result != EINTR) return result;
    if (secondsWaited > 0 && !noticed) {
      NoteWaitingFor(waitingFor());
      noticed = true;
    }
  }
}

}  // namespace ombrel
