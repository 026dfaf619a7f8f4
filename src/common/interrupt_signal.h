// Turns the signals that end a process into a noted flag that the port loops act on.
#pragma once

namespace ombrel {

// Installs handlers that only note the signal; the bit cycle acts on it.
// SIGXFSZ is ignored, so that a file-size limit is a write error.
void CatchInterrupts();

// Signal noted since start-up, or 0.
int PendingInterrupt();

// Clears a noted signal (for tests).
void ClearInterrupt();

}  // namespace ombrel
