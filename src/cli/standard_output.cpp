// The end of a run's standard output: its text is only delivered once flushed and closed.
#include "cli/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/interrupt_signal.h"
#include "common/notice.h"
#include "common/run_failure.h"
#include "common/standard_descriptors.h"

namespace ombrel::cli {
namespace {

// The error of the first failure among the final flush and close, EIO when
// only an earlier write failed (its errno is long gone), or 0.
int FlushAndClose(std::FILE* stream) {
  int error = 0;
  if (std::fflush(stream) != 0) error = errno;
  const bool failedBefore = std::ferror(stream) != 0;
  if (std::fclose(stream) != 0 && error == 0) error = errno;
  if (error == 0 && failedBefore) error = EIO;
  return error;
}

bool failureNoted = false;  // a failure to write standard output was said already

// The status of a run whose standard output failed with `error`, said once.
int AfterFailedOutput(int status, int error) {
  if (status >= 128) return status;  // already ended by a signal, and said so
  const bool first = !std::exchange(failureNoted, true);
  if (const int signalNumber = PendingInterrupt()) {
    if (first && !EndsSilently(signalNumber)) NoticeAfterOutput(InterruptedBy(signalNumber));
    return 128 + signalNumber;
  }
  if (first)
    NoticeAfterOutput(std::string("cannot write standard output: ") + std::strerror(error));
  return (status == kExitSuccess || status == kExitTestFailed) ? kExitFailure : status;
}

// A run that a signal ended does not wait on a reader that stopped reading
// (a full pipe) to take the rest of its text: that text is dropped, so
// that the run ends, and gives up its turn on the board, at once.
void DropIfStuck(int status) {
  if (status >= 128 || PendingInterrupt() != 0) DropOutputThatWouldWait(stdout);
}

}  // namespace

int FinishStandardOutput(int status) {
  DropIfStuck(status);
  const int error = FlushAndClose(stdout);
  const int finished = error == 0 ? status : AfterFailedOutput(status, error);
  failureNoted = false;
  return finished;
}

int FlushStandardOutput(int status) {
  DropIfStuck(status);
  int error = 0;
  if (std::fflush(stdout) != 0) error = errno;
  if (error == 0 && std::ferror(stdout) != 0) error = EIO;
  if (error == 0) return status;
  return AfterFailedOutput(status, error);
}

}  // namespace ombrel::cli
