// Waiting for a turn: the notice, and a signal that ends the wait.
#include "common/turn_wait.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "common/interrupt_signal.h"
#include "common/run_failure.h"

namespace ombrel::test {
namespace {

class TurnWaitTest : public ::testing::Test {
 protected:
  void TearDown() override { ClearInterrupt(); }
};

// The notice comes once, after the first second, in the words the wait
// gives at that moment.
TEST_F(TurnWaitTest, OneNoticeInTheWordsOfItsMoment) {
  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [start] { return std::chrono::steady_clock::now() - start; };
  ::testing::internal::CaptureStderr();
  const int result = WaitFor(
      [&] {
        if (elapsed() > std::chrono::milliseconds(1800)) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return EINTR;
      },
      [&] { return std::string("/dev/parport1, held by lp"); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "ombrel: waiting for /dev/parport1, held by lp\n");
}

// A signal noted while an attempt runs ends the wait, even where the
// attempt then got its turn (the signal came just before it blocked), so
// that an interrupted run never goes on to the port.
TEST_F(TurnWaitTest, ASignalDuringAnAttemptEndsTheWaitEvenWhenItSucceeds) {
  struct Case {
    const char* name;
    int result;
  } cases[] = {{"got its turn", 0}, {"cut short", EINTR}, {"failed", EACCES}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearInterrupt();
    try {
      WaitForTurn(
          [&] {
            NoteInterrupt(SIGTERM);
            return c.result;
          },
          "/dev/parport1");
      ADD_FAILURE() << "the wait went on";
    } catch (const RunFailure& failure) {
      EXPECT_EQ(failure.status(), 128 + SIGTERM);
      EXPECT_EQ(std::string(failure.what()),
                "interrupted while waiting for another run on /dev/parport1");
    }
  }
}

}  // namespace
}  // namespace ombrel::test
