// The noted interrupt: a signal that ends a process, or on Windows a console event.
#include "common/interrupt_signal.h"

#include <atomic>

namespace ombrel {
namespace {

// Set by a signal handler, or on Windows by the console's handler thread.
std::atomic<int> pendingSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "noted from a signal handler");

}  // namespace

void NoteInterrupt(int signalNumber) {
  pendingSignal.store(signalNumber, std::memory_order_relaxed);
}

int PendingInterrupt() {
  return pendingSignal.load(std::memory_order_relaxed);
}

void ClearInterrupt() {
  NoteInterrupt(0);
}

}  // namespace ombrel
