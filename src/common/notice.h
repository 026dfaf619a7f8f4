// The tool's own notices: "ombrel: ..." on standard error.
#pragma once

#include <string>

namespace ombrel {

// Writes "ombrel: <text>" and a newline on standard error, once the text
// standard output holds so far is out, so that a terminal shows the two in
// the order they were written.
void Notice(const std::string& text);

// The same once standard output has been closed: nothing is left to flush.
void NoticeAfterOutput(const std::string& text);

// "interrupted by Interrupt" for the noted signal: how the message of a run
// that a signal ended begins.
std::string InterruptedBy(int signalNumber);

}  // namespace ombrel
