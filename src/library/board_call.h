// One call of the library on a board: the board bound to the calling
// thread, the console silenced, progress handed to the callback, and a run
// failure turned into an Error.
#pragma once

#include <exception>
#include <functional>

#include "common/run_results.h"
#include "library/board_state.h"

namespace ombrel::library {

// Runs `body` with the board of `state` bound to this thread, as a run of
// the programs starts: no notices, no sinks but `sink` (may be nullptr),
// the pattern generator at its start, raw image words. Nothing is printed.
// A RunFailure is thrown as Error with its message and status; an
// exception of the progress callback, which cancels the run, is thrown
// again in its place; a cancel that came after the last frame still ends
// the call as interrupted, as a signal does the programs' run.
void RunOnBoard(Board::State& state, results::ResultSink* sink, const std::function<void()>& body);

}  // namespace ombrel::library
