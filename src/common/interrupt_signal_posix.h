// The signals that the POSIX build notes, for waits that must wake on them.
#pragma once

#include <csignal>

namespace ombrel {

// The signals CatchInterrupts notes.
sigset_t EndingSignals();

// Whether `signalNumber` has the handler CatchInterrupts installed (a
// program that embeds the library may have none, or its own).
bool NotedByOurHandler(int signalNumber);

}  // namespace ombrel
