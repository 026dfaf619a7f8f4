// Waiting on a descriptor that another process makes ready.
#include "transfer/ready_wait_posix.h"

#include <poll.h>
#include <pthread.h>

#include <cerrno>
#include <csignal>

#include "common/interrupt_signal.h"
#include "common/interrupt_signal_posix.h"

namespace ombrel::transfer {

int WaitUntilReady(int fd, short events, int lookMilliseconds) {
  const sigset_t ending = EndingSignals();
  sigset_t before;
  // The thread's own mask: the wait may run beside the FIFO's opener.
  pthread_sigmask(SIG_BLOCK, &ending, &before);
  int noted = PendingInterrupt();
  const timespec look{lookMilliseconds / 1000, (lookMilliseconds % 1000) * 1000000L};
  while (noted == 0) {
    pollfd watched{fd, events, 0};
    const int ready = ppoll(&watched, 1, &look, &before);
    noted = PendingInterrupt();
    if (ready > 0 || (ready < 0 && errno != EINTR)) break;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return noted;
}

}  // namespace ombrel::transfer
