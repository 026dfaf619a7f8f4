// The signals that end a process, noted by a handler for the port loops to act on.
#include "common/interrupt_signal_posix.h"

#include <csignal>
#include <cstring>

#include "common/interrupt_signal.h"

namespace ombrel {
namespace {

// Signals whose default action ends the process and that a user, a closed
// terminal or a closed pipe may send: each ends the run as Ctrl-C does.
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,
                                  SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2};

extern "C" void NoteSignal(int signalNumber) {
  NoteInterrupt(signalNumber);
}

}  // namespace

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  for (const int signalNumber : kEndingSignals) {
    // One ignored when the process started (a background job of a script)
    // stays ignored.
    struct sigaction before {};
    if (sigaction(signalNumber, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(signalNumber, &action, nullptr);
  }
  // A file-size limit then makes write fail with EFBIG, reported like any
  // other write error, instead of ending the run without a word.
  std::signal(SIGXFSZ, SIG_IGN);
}

sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signalNumber : kEndingSignals) sigaddset(&set, signalNumber);
  return set;
}

bool NotedByOurHandler(int signalNumber) {
  struct sigaction action {};
  return sigaction(signalNumber, nullptr, &action) == 0 && action.sa_handler == NoteSignal;
}

std::string InterruptName(int signalNumber) {
  return strsignal(signalNumber);
}

bool EndsSilently(int signalNumber) {
  return signalNumber == SIGPIPE;
}

}  // namespace ombrel
