// One call of the library on a board.
#include "library/board_call.h"

#include <csignal>
#include <new>
#include <string>

#include "common/console.h"
#include "common/interrupt_signal.h"
#include "common/notice.h"
#include "common/progress_line.h"
#include "common/run_failure.h"
#include "diag/pattern_generator.h"
#include "image/image_format.h"

namespace ombrel::library {
namespace {

// The callback told at every look of the progress line. Its exception
// cancels the board's run, which then ends at its next frame with the
// nibble given back; the exception is kept to be thrown in its place.
class CallbackProgress : public ProgressObserver {
 public:
  CallbackProgress(const ProgressCallback& callback, link::Board& board)
      : callback_(callback), board_(board) {}

  void Progress(const char* what, uint64_t done, uint64_t total) override {
    if (!callback_ || failure_) return;
    try {
      callback_(what, done, total);
    } catch (...) {
      failure_ = std::current_exception();
      board_.Cancel(SIGINT);
    }
  }

  const std::exception_ptr& failure() const { return failure_; }

 private:
  const ProgressCallback& callback_;
  link::Board& board_;
  std::exception_ptr failure_;
};

// The thread's own values for the programs, set aside for the call.
class CallScope {
 public:
  CallScope(ProgressObserver* observer, results::ResultSink* sink)
      : silent_(SilenceConsole(true)),
        observer_(ObserveProgress(observer)),
        pattern_(diag::SavePatternGenerator()),
        format_(image::ChosenImageFormat()) {
    ForgetNotices();
    results::RemoveAllSinks();
    if (sink != nullptr) results::AddSink(sink);
    diag::ResetPatternGenerator();
    image::ChooseImageFormat(image::ImageFormat::kBin);
  }
  ~CallScope() {
    image::ChooseImageFormat(format_);
    diag::RestorePatternGenerator(pattern_);
    results::RemoveAllSinks();
    ForgetNotices();
    ObserveProgress(observer_);
    SilenceConsole(silent_);
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  bool silent_;
  ProgressObserver* observer_;
  diag::PatternGeneratorState pattern_;
  image::ImageFormat format_;
};

}  // namespace

void RunOnBoard(Board::State& state, results::ResultSink* sink, const std::function<void()>& body) {
  CallbackProgress progress(state.progress, *state.board);
  try {
    link::Board::Binding bound(*state.board);
    CallScope scope(&progress, sink);
    try {
      body();
      if (const int signalNumber = PendingInterrupt()) {
        throw RunFailure(InterruptedBy(signalNumber), 128 + signalNumber);
      }
    } catch (const RunFailure&) {
      if (progress.failure()) std::rethrow_exception(progress.failure());
      throw;
    }
  } catch (const RunFailure& failure) {
    throw Error(failure.what(), failure.status());
  } catch (const std::bad_alloc&) {
    throw Error("out of memory", kExitFailure);
  }
  if (progress.failure()) std::rethrow_exception(progress.failure());
}

}  // namespace ombrel::library
