// The noted interrupt: a signal that ends a process, or on Windows a console event.
#include "common/interrupt_signal.h"

#include <atomic>

namespace ombrel {
std::atomic<int> detail::pendingSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "noted from a signal handler");

void NoteInterrupt(int signalNumber) {
  detail::pendingSignal.store(signalNumber, std::memory_order_relaxed);
}

void ClearInterrupt() {
  NoteInterrupt(0);
}

}  // namespace ombrel
