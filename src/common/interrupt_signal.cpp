// Turns SIGINT and SIGTERM into a noted flag that the port loops act on.
#include "common/interrupt_signal.h"

#include <csignal>

namespace ombrel {
namespace {

volatile std::sig_atomic_t pendingSignal = 0;

extern "C" void NoteSignal(int signalNumber) {
  pendingSignal = signalNumber;
}

}  // namespace

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int PendingInterrupt() {
  return pendingSignal;
}

void ClearInterrupt() {
  pendingSignal = 0;
}

}  // namespace ombrel
