// Turns the signals that end a process, or on Windows Ctrl-C, Ctrl-Break and
// the closing console, into a noted flag that the port loops act on.
#pragma once

#include <atomic>
#include <string>

namespace ombrel {

// Installs handlers that only note the signal; the bit cycle acts on it.
// SIGXFSZ is ignored, so that a file-size limit is a write error. On
// Windows a console event is noted as SIGINT (Ctrl-C, Ctrl-Break) or
// SIGTERM (the console closing, logoff, shutdown).
void CatchInterrupts();

// Notes `signalNumber` as pending; safe in a signal handler.
void NoteInterrupt(int signalNumber);

// What the noted interrupt was, for messages: "Interrupt", "Ctrl-C".
std::string InterruptName(int signalNumber);

// Whether a run that `signalNumber` ended says nothing of it: a closed pipe
// (ombrel -r 0-7fff | head -1) ends it silently, as it ends other tools.
bool EndsSilently(int signalNumber);

namespace detail {
// Set by a signal handler, or on Windows by the console's handler thread.
extern std::atomic<int> pendingSignal;
// The flag this thread's runs act on: the process's, or while a board of
// the library is bound to the thread, that board's own, so that cancelling
// one board ends its run alone.
extern constinit thread_local std::atomic<int>* notedInterrupt;
}  // namespace detail

// Signal noted since start-up, or 0: one load, for the bit cycle's check.
inline int PendingInterrupt() {
  return detail::notedInterrupt->load(std::memory_order_relaxed);
}

// Clears the noted signal this thread acts on (for tests).
void ClearInterrupt();

// Makes `flag` the one this thread's runs act on and returns the one before;
// nullptr goes back to the process's.
std::atomic<int>* ActOnInterruptFlag(std::atomic<int>* flag);

}  // namespace ombrel
