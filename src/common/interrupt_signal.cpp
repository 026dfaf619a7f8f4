// The noted interrupt: a signal that ends a process, or on Windows a console event.
#include "common/interrupt_signal.h"

#include <atomic>

namespace ombrel {
std::atomic<int> detail::pendingSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "noted from a signal handler");

void NoteInterrupt(int signalNumber) {
  detail::pendingSignal.store(signalNumber, std::memory_order_relaxed);
}

constinit thread_local std::atomic<int>* detail::notedInterrupt = &detail::pendingSignal;

void ClearInterrupt() {
  detail::notedInterrupt->store(0, std::memory_order_relaxed);
}

std::atomic<int>* ActOnInterruptFlag(std::atomic<int>* flag) {
  std::atomic<int>* const before = detail::notedInterrupt;
  detail::notedInterrupt = flag != nullptr ? flag : &detail::pendingSignal;
  return before;
}

}  // namespace ombrel
