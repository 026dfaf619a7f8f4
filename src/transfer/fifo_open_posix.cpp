// Opening a FIFO, which waits for a process at its other end.
#include "transfer/fifo_open_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <thread>

#include "common/interrupt_signal.h"
#include "common/interrupt_signal_posix.h"
#include "transfer/ready_wait_posix.h"

namespace ombrel::transfer {
namespace {

// How often the waiting thread looks at the noted flag, which a signal
// taken by another thread sets without waking it, and sends the opener the
// signal again, in case the last one came just before its open began.
constexpr int kLookMilliseconds = 100;

struct Opening {
  std::string path;
  int flags = 0;
  int fd = -1;
  int error = 0;
  int done[2] = {-1, -1};
};

void OpenAndSay(Opening& opening) {
  opening.fd = open(opening.path.c_str(), opening.flags | O_NOCTTY | O_CLOEXEC);
  opening.error = errno;
  const char said = 1;
  while (write(opening.done[1], &said, 1) < 0 && errno == EINTR) {
  }
}

// The opener's wait is ended by the signal, or where it is not ours (no
// handler, or one of a program that embeds the library), by
// opening the other end at once, which the opener takes as its partner:
// true then, as what it opened is no partner's.
bool EndOpen(std::thread& opener, int signalNumber, const Opening& opening) {
  if (NotedByOurHandler(signalNumber)) {
    pthread_kill(opener.native_handle(), signalNumber);
    return false;
  }
  const int otherEnd = (opening.flags & O_ACCMODE) == O_RDONLY ? O_WRONLY : O_RDONLY;
  const int fd = open(opening.path.c_str(), otherEnd | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) close(fd);
  return true;
}

}  // namespace

// A blocking open cannot be cut short by a signal that came just before it
// began, and no check of the flag closes that gap. So the open waits in a
// thread of its own, with the ending signals open to it, while this one
// waits for the thread or a signal; at a signal the thread's open is sent
// the signal until it has given up (without SA_RESTART, the open ends with
// EINTR) or found its partner.
int OpenFifoUnlessInterrupted(const std::string& path, int flags) {
  if (PendingInterrupt() != 0) {
    errno = EINTR;
    return -1;
  }
  Opening opening{path, flags, -1, 0, {-1, -1}};
  if (pipe2(opening.done, O_CLOEXEC) != 0) return -1;
  std::thread opener(OpenAndSay, std::ref(opening));
  bool released = false;
  if (const int signalNumber = WaitUntilReady(opening.done[0], POLLIN, kLookMilliseconds)) {
    for (;;) {
      pollfd watched{opening.done[0], POLLIN, 0};
      if (poll(&watched, 1, 0) > 0) break;
      released |= EndOpen(opener, signalNumber, opening);
      if (poll(&watched, 1, kLookMilliseconds) > 0) break;
    }
  }
  opener.join();
  close(opening.done[0]);
  close(opening.done[1]);
  // A partner that came before the signal is kept: the run's next wait
  // ends at the noted signal.
  if (opening.fd >= 0 && released) {
    close(opening.fd);
    opening.fd = -1;
    opening.error = EINTR;
  }
  errno = opening.error;
  return opening.fd;
}

}  // namespace ombrel::transfer
