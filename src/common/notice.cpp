// The tool's own notices: "ombrel: ..." on standard error.
#include "common/notice.h"

#include <cstdio>

#include "common/interrupt_signal.h"

namespace ombrel {
namespace {

std::vector<std::string> written;

}  // namespace

void Notice(const std::string& text) {
  std::fflush(stdout);
  NoticeAfterOutput(text);
}

void NoticeAfterOutput(const std::string& text) {
  std::fprintf(stderr, "ombrel: %s\n", text.c_str());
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
