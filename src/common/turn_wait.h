// Waiting for another run to finish with a shared port or board.
#pragma once

#include <functional>
#include <string>

namespace ombrel {

// Calls `attempt`, a blocking call that returns 0 or an errno value, again
// for as long as a signal cuts it short (EINTR); a timer cuts it short once
// a second. After the first second one line on standard error says
// "ombrel: waiting for another run on WHAT". Any ending signal (SIGALRM too, when a process sends
// it) while waiting (noted by the end of any attempt, even one that got the turn) throws RunFailure
// with status 128 + the signal's number. Returns the last result of `attempt`. On Windows, where no
// timer cuts a call short, `attempt` is a try that returns EINTR while the turn is another run's,
// and is tried again every 20 ms.
int WaitForTurn(const std::function<int()>& attempt, const std::string& what);

// The same wait for something other than a run of ours: the notice is
// "ombrel: waiting for " and what `waitingFor` says at that moment
// ("/dev/parport1, held by lp"), and so is the end of an interrupted wait.
int WaitFor(const std::function<int()>& attempt, const std::function<std::string()>& waitingFor);

// What both platforms' waits say: the notice after the first second, and
// the end of a wait cut short by a signal, each after "waiting for ".
void NoteWaitingFor(const std::string& waitingFor);
[[noreturn]] void ThrowInterruptedWaitingFor(const std::string& waitingFor, int signalNumber);

}  // namespace ombrel
