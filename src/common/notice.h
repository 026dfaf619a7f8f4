// The tool's own notices: "ombrel: ..." on standard error.
#pragma once

#include <string>
#include <vector>

namespace ombrel {

// Writes "ombrel: <text>" and a newline on standard error, once the text
// standard output holds so far is out, so that a terminal shows the two in
// the order they were written.
void Notice(const std::string& text);

// The same once standard output has been closed: nothing is left to flush.
void NoticeAfterOutput(const std::string& text);

// The texts of the notices this thread wrote since start-up or
// ForgetNotices, in order: what the run's report gives as its message.
const std::vector<std::string>& NoticesWritten();
void ForgetNotices();

// "interrupted by Interrupt" for the noted signal: how the message of a run
// that a signal ended begins.
std::string InterruptedBy(int signalNumber);

}  // namespace ombrel
