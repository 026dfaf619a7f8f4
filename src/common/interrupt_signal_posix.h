// The signals that the POSIX build notes, for waits that must wake on them.
#pragma once

#include <csignal>

namespace ombrel {

// The signals CatchInterrupts notes.
sigset_t EndingSignals();

}  // namespace ombrel
