// Turns SIGINT and SIGTERM into an orderly end of the run.
#include "link/interrupt.h"

#include <csignal>
#include <cstring>
#include <string>

#include "link/port_io.h"
#include "link/run_failure.h"

namespace ombrel::link {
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

void ThrowIfInterruptedSlow(uint32_t base, uint8_t nibble) {
  const int signalNumber = pendingSignal;
  DlPortWritePortUchar(base, nibble);
  throw RunFailure(
      std::string("interrupted by ") + strsignal(signalNumber) + "; the data register is restored",
      128 + signalNumber);
}

}  // namespace ombrel::link
