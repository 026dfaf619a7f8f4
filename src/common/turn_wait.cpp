// What both platforms' waits for another run say.
#include "common/turn_wait.h"

#include <cstdio>

#include "common/run_failure.h"

namespace ombrel {

void NoteWaitingFor(const std::string& what) {
  std::fprintf(stderr, "ombrel: waiting for another run on %s\n", what.c_str());
}

void ThrowInterruptedWaitingFor(const std::string& what, int signalNumber) {
  throw RunFailure("interrupted while waiting for another run on " + what, 128 + signalNumber);
}

}  // namespace ombrel
