// Waiting for another run to finish with a shared port or board.
#pragma once

#include <functional>
#include <string>

namespace ombrel {

// Calls `attempt`, a try that returns 0 or an errno value, and EINTR while
// the turn is another run's (or a signal cut it short), again every 20 ms
// for as long as it returns EINTR. After the first second one line on
// standard error says "ombrel: waiting for another run on WHAT". Any
// ending signal while waiting (noted by the end of any attempt, even one
// that got the turn, or of a pause) throws RunFailure with status 128 +
// the signal's number. Returns the last result of `attempt`. No handler,
// timer or signal mask of the process is touched: a program that embeds
// the library keeps its own, and two waits run in two threads at once.
int WaitForTurn(const std::function<int()>& attempt, const std::string& what);

// The same wait for something other than a run of ours: the notice is
// "ombrel: waiting for " and what `waitingFor` says at that moment
// ("/dev/parport1, held by lp"), and so is the end of an interrupted wait.
int WaitFor(const std::function<int()>& attempt, const std::function<std::string()>& waitingFor);

// The 20 ms between two tries, each platform's own: a signal that ends the
// run cuts it short where the platform lets it, and the wait then ends at once.
void PauseBetweenTries();

}  // namespace ombrel
