// Ctrl-C, Ctrl-Break and the closing console, noted by a console control
// handler for the bit cycle to act on.
#include "common/interrupt_signal_windows.h"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <string>

#include "common/interrupt_signal.h"

namespace ombrel {
namespace {

// Which event it was, for the message; SIGINT alone cannot tell.
std::atomic<DWORD> lastEvent{CTRL_C_EVENT};

// The system ends the process once a handler returns from a close, logoff or
// shutdown event (after about five seconds at the latest), so the handler
// waits there for the main thread to restore the port and exit.
constexpr DWORD kCloseGraceMilliseconds = 4000;

}  // namespace

BOOL WINAPI NoteConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      lastEvent.store(event);
      NoteInterrupt(SIGINT);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      lastEvent.store(event);
      NoteInterrupt(SIGTERM);
      Sleep(kCloseGraceMilliseconds);
      return TRUE;
    default:
      return FALSE;
  }
}

void CatchInterrupts() {
  SetConsoleCtrlHandler(NoteConsoleEvent, TRUE);
}

std::string InterruptName(int signalNumber) {
  if (signalNumber == SIGINT) return lastEvent.load() == CTRL_BREAK_EVENT ? "Ctrl-Break" : "Ctrl-C";
  if (signalNumber == SIGTERM) return "the console closing";
  return "signal " + std::to_string(signalNumber);
}

// A console program there gets no signal for a closed pipe: a write error.
bool EndsSilently(int) {
  return false;
}

}  // namespace ombrel
