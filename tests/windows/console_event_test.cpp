// The console control handler of the Windows build, called directly: the
// event it notes, and a frame that meets it restoring the data register.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "common/interrupt_signal.h"
#include "common/interrupt_signal_windows.h"
#include "common/run_failure.h"
#include "link/memory_frames.h"
#include "scripted_port.h"

namespace ombrel::test {
namespace {

class ConsoleEventTest : public testing::Test, public ScriptedPortTest {
 protected:
  ~ConsoleEventTest() override { ClearInterrupt(); }
};

TEST_F(ConsoleEventTest, CtrlCAndCtrlBreakAreNotedAsAnInterrupt) {
  struct Case {
    DWORD event;
    const char* name;
  } cases[] = {{CTRL_C_EVENT, "Ctrl-C"}, {CTRL_BREAK_EVENT, "Ctrl-Break"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearInterrupt();
    EXPECT_TRUE(NoteConsoleEvent(c.event));
    EXPECT_EQ(PendingInterrupt(), SIGINT);
    EXPECT_EQ(InterruptName(PendingInterrupt()), c.name);
  }
}

// Through the system: the handler that CatchInterrupts installs runs on a
// thread of its own, so the test waits for the flag.
TEST_F(ConsoleEventTest, CtrlBreakFromTheConsoleReachesTheInstalledHandler) {
  CatchInterrupts();
  if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0)) {
    GTEST_SKIP() << "this process has no console to send Ctrl-Break to";
  }
  for (int wait = 0; wait < 500 && PendingInterrupt() == 0; ++wait) Sleep(10);
  EXPECT_EQ(PendingInterrupt(), SIGINT);
  EXPECT_EQ(InterruptName(PendingInterrupt()), "Ctrl-Break");
}

TEST_F(ConsoleEventTest, OtherEventsAreLeftToTheNextHandler) {
  EXPECT_FALSE(NoteConsoleEvent(0x7F));
  EXPECT_EQ(PendingInterrupt(), 0);
}

// The frame ends, writes the preserved nibble alone and ends the run with
// status 130.
TEST_F(ConsoleEventTest, FrameAfterCtrlBreakRestoresTheDataRegisterAndEndsWith130) {
  SetGeometry(8, 15);
  port->data = 0x0A;
  NoteConsoleEvent(CTRL_BREAK_EVENT);
  try {
    link::WriteWordAt(5, 0xA5, kBase);
    FAIL() << "the frame ran to its end";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.status(), 130);
    EXPECT_EQ(std::string(failure.what()),
              "interrupted by Ctrl-Break; the data register's low nibble is set back, its other "
              "bits are 0");
  }
  ASSERT_FALSE(port->accesses.empty());
  EXPECT_EQ(port->accesses.back(), (PortAccess{'W', kBase, 0x0A}));
}

}  // namespace
}  // namespace ombrel::test
