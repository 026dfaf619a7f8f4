// A progress line on standard error for long runs of frames.
#pragma once

#include <chrono>
#include <cstdint>

namespace ombrel {

// Told of the progress of this thread's runs in place of the line: a board
// of the library hands it to its caller.
class ProgressObserver {
 public:
  virtual ~ProgressObserver() = default;
  // At every look the line takes, whether or not it would show itself.
  virtual void Progress(const char* what, uint64_t done, uint64_t total) = 0;
};

// Makes `observer` (or nullptr: none) the one this thread's progress lines
// tell; returns the one before.
ProgressObserver* ObserveProgress(ProgressObserver* observer);

// Shows "what: done of total words, percent, time left" in place on
// standard error while it is a terminal, at most a few times a second, and
// clears it when destroyed. Elsewhere it prints nothing; a silenced console
// shows nothing either, and an observer is told instead. Tick costs one
// comparison until the next look is due.
class ProgressLine {
 public:
  ProgressLine(const char* what, uint64_t total);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Tick(uint64_t done) {
    if (done >= nextLook_) Look(done);
  }

  // Whether progress lines are shown: standard error is a terminal.
  static bool Enabled();

 private:
  void Look(uint64_t done);
  void Show(uint64_t done);

  const char* what_;
  uint64_t total_;
  ProgressObserver* const observer_;
  uint64_t nextLook_;
  bool shown_ = false;
  int shownLength_ = 0;  // characters of the line on the console
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastShown_;
};

}  // namespace ombrel
