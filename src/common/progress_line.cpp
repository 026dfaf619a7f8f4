// A progress line on standard error for long runs of frames.
#include "common/progress_line.h"

#include <cstdio>

#include "common/console.h"
#include "common/progress_console.h"

namespace ombrel {
namespace {

constexpr uint64_t kWordsBetweenLooks = 1024;
constexpr auto kShowInterval = std::chrono::milliseconds(250);
constexpr auto kQuietStart = std::chrono::milliseconds(500);

constinit thread_local ProgressObserver* observing = nullptr;

}  // namespace

ProgressObserver* ObserveProgress(ProgressObserver* observer) {
  ProgressObserver* const before = observing;
  observing = observer;
  return before;
}

bool ProgressLine::Enabled() {
  return !ConsoleSilenced() && ErrorStreamIsConsole();
}

ProgressLine::ProgressLine(const char* what, uint64_t total)
    : what_(what),
      total_(total),
      observer_(observing),
      nextLook_(observer_ != nullptr || Enabled() ? kWordsBetweenLooks : UINT64_MAX),
      start_(std::chrono::steady_clock::now()),
      lastShown_(start_) {}

ProgressLine::~ProgressLine() {
  if (shown_) {
    EraseConsoleLine(stderr, shownLength_);
    std::fflush(stderr);
  }
}

void ProgressLine::Look(uint64_t done) {
  nextLook_ = done + kWordsBetweenLooks;
  if (observer_ != nullptr) {
    observer_->Progress(what_, done, total_);
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  // Short phases finish before any line would be worth showing.
  if (now - start_ < kQuietStart || now - lastShown_ < kShowInterval) return;
  lastShown_ = now;
  Show(done);
}

void ProgressLine::Show(uint64_t done) {
  const double elapsed = std::chrono::duration<double>(lastShown_ - start_).count();
  const double fraction =
      total_ == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total_);
  const long left = fraction > 0 ? static_cast<long>(elapsed / fraction - elapsed + 0.5) : 0;
  std::fflush(stdout);
  EraseConsoleLine(stderr, shownLength_);
  shownLength_ =
      std::fprintf(stderr, "%s: %llu of %llu words, %d%%, %ld:%02ld left", what_,
                   static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_),
                   static_cast<int>(fraction * 100), left / 60, left % 60);
  std::fflush(stderr);
  shown_ = true;
}

}  // namespace ombrel
