// A board as an object: its port and geometry kept between calls, brought to
// the calling thread for one call, and a cancel of its own.
#include "link/board.h"

#include <gtest/gtest.h>

#include <csignal>
#include <latch>
#include <memory>
#include <thread>

#include "common/console.h"
#include "common/interrupt_signal.h"
#include "common/notice.h"
#include "common/progress_line.h"
#include "common/run_failure.h"
#include "diag/memory_check.h"
#include "diag/pattern_generator.h"
#include "link/identification.h"
#include "link/memory_frames.h"
#include "sim/simulated_port.h"

namespace ombrel::test {
namespace {

constexpr uint32_t kBase = 0x378;

// A simulated board with 8-bit words and `addressWidth` address bits whose
// word 0 holds `first`, on a memory of its own.
std::unique_ptr<link::Board> SimulatedBoard(int addressWidth, uint8_t first) {
  sim::SimConfig config;
  config.pnpByte = static_cast<uint8_t>(addressWidth << 3 | 4);
  config.sramPath = sim::kSramNone;
  auto board = std::make_unique<link::Board>(std::make_unique<sim::SimulatedPort>(config, kBase));
  link::Board::Binding bound(*board);
  link::IdentifyModule(0, kBase);
  link::WriteWordAt(0, first, kBase);
  return board;
}

TEST(BoardTest, EachBoardKeepsItsPortAndGeometryBetweenCalls) {
  const auto a = SimulatedBoard(4, 0x5A);
  const auto b = SimulatedBoard(9, 0xA5);
  EXPECT_EQ(a->geometry().lastAddress, 0xF);
  EXPECT_EQ(b->geometry().lastAddress, 0x1FF);
  for (int round = 0; round < 2; ++round) {
    {
      link::Board::Binding bound(*a);
      EXPECT_EQ(link::moduleGeometry.lastAddress, 0xF);
      EXPECT_EQ(link::ReadWordAt(0, kBase), 0x5A);
    }
    {
      link::Board::Binding bound(*b);
      EXPECT_EQ(link::moduleGeometry.lastAddress, 0x1FF);
      EXPECT_EQ(link::ReadWordAt(0, kBase), 0xA5);
    }
  }
}

TEST(BoardTest, TheThreadsOwnPortAndGeometryComeBackAfterACall) {
  sim::SimConfig config;
  config.pnpByte = 0x44;  // 8 address bits
  config.sramPath = sim::kSramNone;
  link::InstallPortBackend(std::make_unique<sim::SimulatedPort>(config, kBase));
  link::IdentifyModule(0, kBase);
  link::OpenPort* const own = link::CurrentPort();
  {
    const auto board = SimulatedBoard(4, 0);
    EXPECT_EQ(link::CurrentPort(), own);
    link::Board::Binding bound(*board);
    EXPECT_NE(link::CurrentPort(), own);
  }
  EXPECT_EQ(link::CurrentPort(), own);
  EXPECT_EQ(link::moduleGeometry.lastAddress, 0xFF);
  link::InstallPortBackend(nullptr);
  link::moduleGeometry = {};
}

TEST(BoardTest, ABoardIsBoundToOneCallAtATime) {
  const auto board = SimulatedBoard(4, 0);
  link::Board::Binding bound(*board);
  try {
    link::Board::Binding again(*board);
    FAIL() << "bound twice";
  } catch (const RunFailure& failure) {
    EXPECT_STREQ(failure.what(),
                 "the board is in use by another call; a board runs one call at a time");
    EXPECT_EQ(failure.status(), kExitFailure);
  }
}

// A cancel ends the board's run as the program's interrupt does, and only
// that board's: the thread's own flag and the next call are untouched.
TEST(BoardTest, ACancelEndsTheBoardsCallAsAnInterrupt) {
  const auto board = SimulatedBoard(4, 0x33);
  {
    link::Board::Binding bound(*board);
    board->Cancel(SIGINT);
    try {
      link::ReadWordAt(0, kBase);
      FAIL() << "not cancelled";
    } catch (const RunFailure& failure) {
      EXPECT_EQ(failure.status(), 128 + SIGINT);
      EXPECT_EQ(std::string(failure.what()),
                InterruptedBy(SIGINT) +
                    "; the data register's low nibble is set back, its other bits are 0");
    }
  }
  EXPECT_EQ(PendingInterrupt(), 0);
  link::Board::Binding bound(*board);
  EXPECT_EQ(link::ReadWordAt(0, kBase), 0x33);
}

// Both threads hold their board bound at the same moment, each reaching
// its own.
TEST(BoardTest, TwoBoardsRunInTwoThreadsAtOnce) {
  const auto a = SimulatedBoard(4, 0x11);
  const auto b = SimulatedBoard(6, 0x22);
  std::latch bothBound(2);
  int32_t readA = -1, readB = -1, lastA = -1, lastB = -1;
  const auto run = [&bothBound](link::Board& board, int32_t& read, int32_t& last) {
    link::Board::Binding bound(board);
    bothBound.arrive_and_wait();
    read = link::ReadWordAt(0, kBase);
    last = link::moduleGeometry.lastAddress;
  };
  std::thread first(run, std::ref(*a), std::ref(readA), std::ref(lastA));
  std::thread second(run, std::ref(*b), std::ref(readB), std::ref(lastB));
  first.join();
  second.join();
  EXPECT_EQ(readA, 0x11);
  EXPECT_EQ(lastA, 0xF);
  EXPECT_EQ(readB, 0x22);
  EXPECT_EQ(lastB, 0x3F);
}

// What the progress line of a call would show, as the observer hears it.
struct HeardProgress : ProgressObserver {
  std::vector<std::string> looks;
  void Progress(const char* what, uint64_t done, uint64_t total) override {
    looks.push_back(std::string(what) + " " + std::to_string(done) + "/" + std::to_string(total));
  }
};

// A silenced thread prints nothing and writes no notice, though it keeps
// them; the observer hears every look of the progress line.
TEST(BoardTest, ASilencedCallPrintsNothingAndTellsItsObserver) {
  const auto board = SimulatedBoard(13, 0);
  link::Board::Binding bound(*board);
  HeardProgress heard;
  ProgressObserver* const before = ObserveProgress(&heard);
  const bool wasSilent = SilenceConsole(true);
  ForgetNotices();
  diag::ResetPatternGenerator();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(diag::TestMemoryFast(kBase), kExitSuccess);
  Notice("kept, not written");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  SilenceConsole(wasSilent);
  ObserveProgress(before);
  EXPECT_EQ(NoticesWritten(), std::vector<std::string>{"kept, not written"});
  ForgetNotices();
  diag::ResetPatternGenerator();
  const std::vector<std::string> expected = {
      "memory test, writing 4096/8192", "memory test, writing 8191/8192",
      "memory test, reading 4096/8192", "memory test, reading 8191/8192"};
  EXPECT_EQ(heard.looks, expected);
}

}  // namespace
}  // namespace ombrel::test
