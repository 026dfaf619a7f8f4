// Waiting for another run to finish with a shared port or board.
#pragma once

#include <functional>
#include <string>

namespace ombrel {

// Calls `attempt`, a blocking call that returns 0 or an errno value, again
// for as long as a signal cuts it short (EINTR); a timer cuts it short once
// a second. After the first second one line on standard error says
// "ombrel: waiting for another run on WHAT". A SIGINT or SIGTERM while
// waiting throws RunFailure with status 128 + the signal's number. Returns
// the last result of `attempt`. On Windows, where no timer cuts a call
// short, `attempt` is a try that returns EINTR while the turn is another
// run's, and is tried again every 20 ms.
int WaitForTurn(const std::function<int()>& attempt, const std::string& what);

// What both platforms' waits say: the notice after the first second, and
// the end of a wait cut short by a signal.
void NoteWaitingFor(const std::string& what);
[[noreturn]] void ThrowInterruptedWaitingFor(const std::string& what, int signalNumber);

}  // namespace ombrel
