// Frames queued across a run: the words come only with the flush that
// brings them, in order, and the runs that queue them print, record and
// send on a port that answers only at the flush what they do on a parallel
// port.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "batching_port.h"
#include "common/interrupt_signal.h"
#include "common/run_failure.h"
#include "diag/diagnostic_command.h"
#include "diag/memory_check.h"
#include "diag/pattern_generator.h"
#include "link/identification.h"
#include "link/memory_frames.h"
#include "link/open_port.h"
#include "sim/simulated_port.h"
#include "transfer/clear_command.h"
#include "transfer/read_back.h"
#include "transfer/read_command.h"

namespace ombrel::test {
namespace {

using Handed = std::vector<std::pair<size_t, int32_t>>;

constexpr size_t kNoLimit = std::numeric_limits<size_t>::max() / 2;

// The message of the RunFailure that `run` throws, or "" when it ends.
std::string FailureOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const RunFailure& failure) {
    return failure.what();
  }
  return "";
}

class FrameQueueTest : public testing::Test {
 public:
  void TearDown() override {
    link::InstallPortBackend(nullptr);
    link::moduleGeometry = {};
    ClearInterrupt();
  }

  // A port that sends nothing before the flush: its queue never fills.
  BatchingPort& InstallBatching() {
    auto owned = std::make_unique<BatchingPort>();
    BatchingPort& port = *owned;
    port.data = 0xF6;
    port.capacity = kNoLimit;
    link::InstallPortBackend(std::move(owned));
    ScriptedPortTest::SetGeometry(8, 4);
    return port;
  }

  ScriptedPort& InstallParallel() {
    auto owned = std::make_unique<ScriptedPort>();
    ScriptedPort& port = *owned;
    port.data = 0xF6;
    link::InstallPortBackend(std::move(owned));
    ScriptedPortTest::SetGeometry(8, 4);
    return port;
  }

  // Each word's eight bits on the data-in line, after the cycles of the
  // frames before and of the word's own request.
  static void Script(ScriptedPort& port, const std::vector<std::pair<int, int32_t>>& words) {
    for (const auto& [cyclesBefore, word] : words) {
      port.dataInAfterCycle.insert(port.dataInAfterCycle.end(), static_cast<size_t>(cyclesBefore),
                                   0);
      for (int bit = 0; bit < 8; ++bit) port.dataInAfterCycle.push_back((word >> bit) & 1);
    }
  }
};

// ReadAt(3) clocks 1 + 4 request bits, then 7 shifts: its bits follow the
// 5th cycle; WriteNext clocks 8; ReadNext's bits follow its 1st cycle.
const std::vector<std::pair<int, int32_t>> kTwoReads = {{4, 0x5A}, {8, 0xC3}};

void QueueTwoReads(link::FrameQueue& queue) {
  EXPECT_EQ(queue.ReadAt(3), 0u);
  queue.WriteNext(0x7E);
  EXPECT_EQ(queue.ReadNext(), 1u);
}

TEST_F(FrameQueueTest, WordsArriveOnlyWithTheFlushInTheOrderRead) {
  BatchingPort& port = InstallBatching();
  Script(port, kTwoReads);
  link::FrameQueue queue(kBase);
  QueueTwoReads(queue);
  EXPECT_TRUE(port.batches.empty()) << "a queued frame was sent before the flush";
  Handed handed;
  queue.Flush([&](size_t k, int32_t word) { handed.emplace_back(k, word); });
  EXPECT_EQ(handed, (Handed{{0, 0x5A}, {1, 0xC3}}));
  EXPECT_EQ(port.batches.size(), 1u);
  // Numbered afresh after a flush, and nothing handed twice.
  EXPECT_EQ(queue.ReadNext(), 0u);
  handed.clear();
  queue.Flush([&](size_t k, int32_t word) { handed.emplace_back(k, word); });
  EXPECT_EQ(handed.size(), 1u);
  EXPECT_EQ(port.batches.size(), 2u);
}

// The queue sends the single frames' steps, and a parallel port makes the
// single frames' accesses.
TEST_F(FrameQueueTest, SameTrafficAsTheSingleFrames) {
  const auto singles = [] {
    link::ReadWordAt(3, kBase);
    link::WriteNextWord(0x7E, kBase);
    link::ReadNextWord(kBase);
  };
  const auto queued = [] {
    link::FrameQueue queue(kBase);
    QueueTwoReads(queue);
    queue.Flush();
  };
  BatchingPort& single = InstallBatching();
  singles();
  const std::vector<port::WireOp> singleSteps = single.Steps();
  BatchingPort& batched = InstallBatching();
  queued();
  EXPECT_EQ(batched.Steps(), singleSteps);

  ScriptedPort& alone = InstallParallel();
  singles();
  const std::vector<PortAccess> singleAccesses = alone.accesses;
  ScriptedPort& parallel = InstallParallel();
  queued();
  EXPECT_EQ(parallel.accesses, singleAccesses);
}

// Whatever the backend's batches hold, a run of writes does not wait in
// memory for its flush.
TEST_F(FrameQueueTest, LongRunOfWritesIsSentAsItGoes) {
  BatchingPort& port = InstallBatching();
  link::FrameQueue queue(kBase);
  for (size_t k = 0; k + 1 < link::FrameQueue::kMostWritesUnsent; ++k) queue.ClearNext();
  EXPECT_TRUE(port.batches.empty());
  queue.WriteNext(1);
  EXPECT_EQ(port.batches.size(), 1u);
  queue.ClearNext();
  queue.Flush();
  EXPECT_EQ(port.batches.size(), 2u);
}

// With no word to hand over, the write that fails ends the run itself.
TEST_F(FrameQueueTest, FailedWriteWithNoReadWaitingThrowsAtOnce) {
  ScriptedPort& port = InstallParallel();
  port.status = [&port](int read) {
    if (read == 3) NoteInterrupt(SIGINT);
    return static_cast<uint8_t>((port.data & kClockLine) ? 1 << kAckLine : 0);
  };
  link::FrameQueue queue(kBase);
  EXPECT_EQ(FailureOf([&] { queue.WriteNext(0x11); }),
            "interrupted by " + InterruptName(SIGINT) +
                "; the data register's low nibble is set back, its other bits are 0");
  EXPECT_EQ(port.accesses.back(), (PortAccess{'W', kBase, 0x06}));
}

TEST_F(FrameQueueTest, ReadsPastWhatAFlushHoldsAreRefused) {
  InstallBatching();
  link::FrameQueue queue(kBase);
  for (size_t k = 0; k < link::FrameQueue::kMostReads; ++k) queue.ReadNext();
  EXPECT_THROW(queue.ReadNext(), std::logic_error);
}

// A run that stops in the second read hands over the first word, then
// throws; nothing is sent after the nibble is set back.
TEST_F(FrameQueueTest, StoppedRunHandsOverTheWordsBeforeTheFailureThenThrows) {
  struct Side {
    const char* name;
    std::function<ScriptedPort&(FrameQueueTest&)> install;
    std::string message;
  };
  const Side sides[] = {
      {"batching, a wait not answered",
       [](FrameQueueTest& test) -> ScriptedPort& {
         BatchingPort& port = test.InstallBatching();
         port.failingWait = 2 * (5 + 7 + 8) + 1;  // the second read's first clock
         return port;
       },
       "the module does not answer on 0x378 (scripted, batching) while reading the next word "
       "(frame 3 of "
       "the run, address 5): the acknowledge line (status bit 6, pin 10) did not reach 1; check "
       "that the "
       "board is powered, the cable is connected and the design with the module is loaded into "
       "the Xilinx device"},
      {"parallel, a signal",
       [](FrameQueueTest& test) -> ScriptedPort& {
         ScriptedPort& port = test.InstallParallel();
         // The status reads of the first two frames, then one into the third.
         constexpr int noted = 2 * (5 + 7) + 8 + 2 * (8 + 1) + 2;
         port.status = [&port](int read) {
           if (read == noted) NoteInterrupt(SIGINT);
           return static_cast<uint8_t>((port.data & kClockLine) ? 1 << kAckLine : 0);
         };
         return port;
       },
       "interrupted by " + InterruptName(SIGINT) +
           "; the data register's low nibble is set back, its other bits are 0"},
  };
  for (const Side& side : sides) {
    SCOPED_TRACE(side.name);
    ClearInterrupt();
    ScriptedPort& port = side.install(*this);
    Script(port, kTwoReads);
    link::FrameQueue queue(kBase);
    QueueTwoReads(queue);
    const size_t accessesAfterQueueing = port.accesses.size();
    queue.ReadAt(1);  // after the failure: not sent
    queue.WriteNext(1);
    EXPECT_EQ(port.accesses.size(), accessesAfterQueueing);
    Handed handed;
    EXPECT_EQ(FailureOf([&] {
                queue.Flush([&](size_t k, int32_t word) { handed.emplace_back(k, word); });
              }),
              side.message);
    ASSERT_FALSE(handed.empty());
    EXPECT_EQ(handed, (Handed{{0, handed[0].second}}));
    EXPECT_EQ(port.accesses.back(), (PortAccess{'W', kBase, 0x06}));
  }
}

// The simulated module behind a port that either runs each access at once
// or takes every step of a run only at the flush, recording the writes.
class SimBehind : public port::PortBackend {
 public:
  SimBehind(const sim::SimConfig& config, bool batches)
      : module_(config, kBase), batches_(batches) {}
  std::vector<uint8_t> writes;
  int sent = 0;

  uint8_t ReadData() override { return module_.ReadData(); }
  void WriteData(uint8_t value) override {
    writes.push_back(value);
    module_.WriteData(value);
  }
  uint8_t ReadStatus() override { return module_.ReadStatus(); }
  uint32_t Base() const override { return kBase; }
  std::string Describe() const override { return "the simulated module"; }
  bool Batches() const override { return batches_; }
  size_t BatchCapacity() const override { return kNoLimit; }
  void RunBatch(std::span<const port::WireOp> ops, std::vector<uint8_t>& samples) override {
    ++sent;
    for (size_t i = 0; i < ops.size(); ++i) {
      switch (ops[i].step) {
        case port::WireStep::kWrite:
          WriteData(ops[i].value);
          break;
        case port::WireStep::kWaitLow:
        case port::WireStep::kWaitHigh:
          Wait(i, ops[i].step == port::WireStep::kWaitHigh ? 1 : 0);
          break;
        case port::WireStep::kSample:
          samples.push_back(ReadStatus());
          break;
      }
    }
  }

 private:
  void Wait(size_t op, int level) {
    for (int poll = 0; poll < 64; ++poll) {
      if (((ReadStatus() >> kAckLine) & 1) == level) return;
    }
    throw port::BatchStopped(op, level, "no answer");
  }

  sim::SimulatedPort module_;
  bool batches_;
};

// What a command left: its output, status, the writes on the lines.
struct Left {
  std::string out;
  int status = 0;
  std::vector<uint8_t> writes;
  int sent = 0;
};

struct CommandCase {
  const char* name;
  uint8_t pnpByte;
  sim::SimFaults faults;
  std::function<int()> run;
  int mostBatches;  // sent by the port that answers at the flush
};

Left RunBehind(const CommandCase& c, bool batches) {
  sim::SimConfig config;
  config.pnpByte = c.pnpByte;
  config.sramPath = sim::kSramNone;
  config.faults = c.faults;
  auto owned = std::make_unique<SimBehind>(config, batches);
  SimBehind& port = *owned;
  link::InstallPortBackend(std::move(owned));
  diag::ResetPatternGenerator();
  testing::internal::CaptureStdout();
  Left left;
  try {
    link::IdentifyModule(0, kBase);
    port.sent = 0;
    left.status = c.run();
  } catch (const RunFailure& failure) {
    left.status = failure.status();
  }
  left.out = testing::internal::GetCapturedStdout();
  left.writes = port.writes;
  left.sent = port.sent;
  link::InstallPortBackend(nullptr);
  link::moduleGeometry = {};
  diag::ResetPatternGenerator();
  return left;
}

int Command(int (*command)(int, char**, uint32_t), std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return command(static_cast<int>(arguments.size()), argv.data(), kBase);
}

sim::SimFaults StuckWords(std::vector<std::pair<uint32_t, uint8_t>> words) {
  sim::SimFaults faults;
  for (const auto& [address, value] : words) faults.stuckWords[address] = value;
  return faults;
}

// Words that read as data between words of zeros, so that giving them
// back alternates between clear and write frames.
sim::SimFaults AlternateWordsStuck() {
  sim::SimFaults faults;
  for (uint32_t address = 1; address < 64; address += 2) faults.stuckWords[address] = 0x5A;
  return faults;
}

sim::SimFaults HangAfter(uint64_t cycles) {
  sim::SimFaults faults;
  faults.hangAfter = cycles;
  return faults;
}

sim::SimFaults DiagnosisFaults() {
  sim::SimFaults faults;
  faults.stuckAddressLines[3] = 1;
  faults.stuckCells[{0x21, 2}] = 0;
  faults.transitions.push_back({0x32, 5, true});
  return faults;
}

TEST(QueuedRunTest, RunsPrintAndSendOnAPortThatAnswersAtTheFlushWhatTheyDoOnAParallelPort) {
  // 0x34: 64 words of 8 bits; 0x33: of 4 bits.
  const CommandCase cases[] = {
      {"-s", 0x34, {}, [] { return diag::TestMemorySlow(kBase); }, 2},
      {"-s finding faults", 0x34, StuckWords({{5, 0x5A}, {0x3F, 0}, {0x20, 0xFF}}),
       [] { return diag::TestMemorySlow(kBase); }, 2},
      // -d's first batch is the scan chain's.
      {"-d", 0x34, {}, [] { return diag::DiagnoseMemory(kBase); }, 9},
      {"-d finding faults", 0x34, DiagnosisFaults(), [] { return diag::DiagnoseMemory(kBase); }, 9},
      {"-d giving back words of zeros and data in turn", 0x34, AlternateWordsStuck(),
       [] { return diag::DiagnoseMemory(kBase); }, 9},
      {"-d on 4-bit words", 0x33, DiagnosisFaults(), [] { return diag::DiagnoseMemory(kBase); }, 9},
      {"-r range to the console", 0x34, StuckWords({{0x11, 0xA5}}),
       [] {
         return Command(transfer::ReadCommand, {"ombrel", "-r", "3-2e"});
       },
       1},
      {"-r range stopping in a line", 0x34, HangAfter(600),
       [] {
         return Command(transfer::ReadCommand, {"ombrel", "-r", "0-3f"});
       },
       1},
      {"-r range stopping at a line's start", 0x34, HangAfter(9 + 16 * 14),
       [] {
         return Command(transfer::ReadCommand, {"ombrel", "-r", "0-3f"});
       },
       1},
      {"read-back", 0x34, StuckWords({{0x12, 0}, {0x30, 1}}),
       [] { return transfer::VerifyFill(0x10, 0x30, 0x81, kBase); }, 1},
      {"read-back stopping", 0x34, HangAfter(200),
       [] { return transfer::VerifyFill(0x10, 0x30, 0x81, kBase); }, 1},
      {"-c range",
       0x34,
       {},
       [] {
         return Command(transfer::ClearCommand, {"ombrel", "-c", "8-2f"});
       },
       1},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Left parallel = RunBehind(c, false);
    const Left batched = RunBehind(c, true);
    EXPECT_EQ(batched.out, parallel.out);
    EXPECT_EQ(batched.status, parallel.status);
    EXPECT_EQ(batched.writes, parallel.writes);
    EXPECT_LE(batched.sent, c.mostBatches);
  }
}

}  // namespace
}  // namespace ombrel::test
