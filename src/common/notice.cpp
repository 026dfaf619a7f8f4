// The tool's own notices: "ombrel: ..." on standard error.
#include "common/notice.h"

#include <cstdio>

#include "common/console.h"
#include "common/interrupt_signal.h"
#include "common/standard_descriptors.h"

namespace ombrel {
namespace {

// Each thread's own: a board of the library runs on the thread that called it.
thread_local std::vector<std::string> written;

}  // namespace

// Once a signal has ended the run, a console whose reader stopped reading
// is not waited on: what it cannot take at once is dropped (the report, if
// any, keeps the notices).
void Notice(const std::string& text) {
  if (PendingInterrupt() != 0 && !ConsoleSilenced()) DropOutputThatWouldWait(stdout);
  FlushPrinted();
  NoticeAfterOutput(text);
}

void NoticeAfterOutput(const std::string& text) {
  if (!ConsoleSilenced() && (PendingInterrupt() == 0 || !WritingWouldWait(stderr))) {
    std::fprintf(stderr, "ombrel: %s\n", text.c_str());
  }
  written.push_back(text);
}

const std::vector<std::string>& NoticesWritten() {
  return written;
}

void ForgetNotices() {
  written.clear();
}

std::string InterruptedBy(int signalNumber) {
  return "interrupted by " + InterruptName(signalNumber);
}

}  // namespace ombrel
