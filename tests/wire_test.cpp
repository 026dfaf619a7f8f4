// The wire to the port: the base it is made for, and a batching backend's steps, stops and samples.
#include "link/wire.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>

#include "batching_port.h"
#include "common/interrupt_signal.h"
#include "common/run_failure.h"
#include "diag/pattern_generator.h"
#include "diag/scan_chain_check.h"
#include "link/bit_cycle.h"
#include "link/identification.h"
#include "link/memory_frames.h"
#include "link/port_io.h"

namespace ombrel::test {
namespace {

using port::WireOp;
using port::WireStep;

std::string FailureOf(const std::function<void()>& run, int& status) {
  try {
    run();
  } catch (const RunFailure& failure) {
    status = failure.status();
    return failure.what();
  }
  status = -1;
  return "";
}

TEST(WireTest, RefusesEveryAddressButTheOpenPortsRegisters) {
  int status = 0;
  EXPECT_EQ(FailureOf([] { link::Wire wire(kBase); }, status), "no port backend is installed");
  ScriptedPortTest installed;
  struct Case {
    const char* name;
    std::function<void()> access;
    const char* message;
  } cases[] = {
      {"a wire for another base", [] { link::Wire wire(0x278); },
       "port 278 is not the data (378) or status (379) register"},
      {"a write to the status register", [] { link::DlPortWritePortUchar(kBase + 1, 0); },
       "port 379 is not the data (378) or status (379) register"},
      {"a read of base + 2", [] { link::DlPortReadPortUchar(kBase + 2); },
       "port 37a is not the data (378) or status (379) register"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FailureOf(c.access, status), c.message);
    EXPECT_EQ(status, kExitFailure);
  }
  EXPECT_TRUE(installed.port->accesses.empty());
}

TEST(WireTest, RegisterAccessesByAddressReachTheBackendAtOnce) {
  ScriptedPortTest installed;
  installed.port->data = 0x5A;
  installed.port->otherStatusBits = 0x18;
  EXPECT_EQ(link::DlPortReadPortUchar(kBase), 0x5A);
  link::DlPortWritePortUchar(kBase, 0x93);
  EXPECT_EQ(link::DlPortReadPortUchar(kBase + 1), 0x18 | 0x40);
  const std::vector<PortAccess> expected = {
      {'R', kBase, 0x5A}, {'W', kBase, 0x93}, {'R', kBase + 1, 0x58}};
  EXPECT_EQ(installed.port->accesses, expected);
}

// One operation or several, run on a port with the nibble 0xB and a data-in
// script; what it returns or prints, for comparing the two kinds of port.
struct Operation {
  const char* name;
  int dataWidth, addressWidth;
  std::function<std::string()> run;
};

std::string Words(const std::vector<int32_t>& words) {
  std::string text;
  for (int32_t word : words) text += std::to_string(word) + " ";
  return text;
}

const Operation kOperations[] = {
    {"ClockBit", 8, 15,
     [] {
       link::ClockBit(kBase, 0xEB);
       return std::string();
     }},
    {"identification", 0, 0,
     [] {
       link::IdentifyModule(0, kBase);
       return std::to_string(link::moduleGeometry.dataWidth) + " " +
              std::to_string(link::moduleGeometry.addressWidth);
     }},
    {"ReadWordAt", 8, 15, [] { return std::to_string(link::ReadWordAt(0x4001, kBase)); }},
    {"ReadWordAt of 2-bit words", 2, 3, [] { return std::to_string(link::ReadWordAt(5, kBase)); }},
    {"ReadNextWord", 8, 15, [] { return std::to_string(link::ReadNextWord(kBase)); }},
    {"WriteWordAt", 8, 15,
     [] {
       link::WriteWordAt(0x1234, 0xA5, kBase);
       return std::string();
     }},
    {"WriteNextWord", 4, 15,
     [] {
       link::WriteNextWord(0x9, kBase);
       return std::string();
     }},
    {"ClearNextWord", 8, 15,
     [] {
       link::ClearNextWord(kBase);
       return std::string();
     }},
    {"ReadNextWords", 8, 15,
     [] {
       std::vector<int32_t> words(5);
       link::ReadNextWords(words, kBase);
       return Words(words);
     }},
    {"ReadNextWords of 0-bit words", 0, 4,
     [] {
       std::vector<int32_t> words(3);
       link::ReadNextWords(words, kBase);
       return Words(words);
     }},
    {"WriteNextWords", 8, 15,
     [] {
       const std::vector<int32_t> values = {0xA5, 0x00, 0xFF};
       link::WriteNextWords(values, kBase);
       return std::string();
     }},
    {"ClearNextWords", 8, 15,
     [] {
       link::ClearNextWords(4, kBase);
       return std::string();
     }},
    {"the scan chain test", 8, 15,
     [] {
       testing::internal::CaptureStdout();
       const int status = diag::TestScanChain(kBase);
       return std::to_string(status) + testing::internal::GetCapturedStdout();
     }},
    {"-o", 8, 15, [] { return std::to_string(link::Wire(kBase).ReadStatus()); }},
};

// What a port saw of an operation, reads of the data register left out:
// the batching wire answers those from the value it last wrote.
struct Seen {
  std::vector<PortAccess> accesses;
  int dataReads = 0;
  std::string result;
};

template <class Port>
Seen RunOn(const Operation& operation, const std::function<void(Port&)>& setUp = nullptr) {
  auto owned = std::make_unique<Port>();
  Port& port = *owned;
  port.data = 0xFB;
  port.otherStatusBits = 0x08;
  for (int i = 0; i < 200000; ++i) port.dataInAfterCycle.push_back((i * 7 / 3) & 1);
  if (setUp) setUp(port);
  // The scan chain test draws its bits from the generator.
  diag::RestorePatternGenerator({1});
  link::InstallPortBackend(std::move(owned));
  ScriptedPortTest::SetGeometry(operation.dataWidth, operation.addressWidth);
  Seen seen;
  seen.result = operation.run();
  for (const PortAccess& access : port.accesses) {
    if (access.kind == 'R' && access.port == kBase) {
      ++seen.dataReads;
    } else {
      seen.accesses.push_back(access);
    }
  }
  link::InstallPortBackend(nullptr);
  link::moduleGeometry = {};
  return seen;
}

TEST(BatchingWireTest, StepsOfEveryOperationAreTheImmediatePortsAccesses) {
  for (const Operation& operation : kOperations) {
    SCOPED_TRACE(operation.name);
    const Seen immediate = RunOn<ScriptedPort>(operation);
    for (size_t capacity : {size_t{5}, size_t{1} << 20}) {
      SCOPED_TRACE(capacity);
      const Seen batched =
          RunOn<BatchingPort>(operation, [&](BatchingPort& port) { port.capacity = capacity; });
      EXPECT_EQ(batched.accesses, immediate.accesses);
      EXPECT_EQ(batched.result, immediate.result);
      EXPECT_LE(batched.dataReads, 1);
    }
  }
}

TEST(BatchingWireTest, ClockSampleAndFinishAreTheirSteps) {
  ScriptedPortTest::SetGeometry(2, 4);
  auto owned = std::make_unique<BatchingPort>();
  BatchingPort& port = *owned;
  port.data = 0xFB;
  port.dataInAfterCycle = {0, 1, 0, 0};
  link::InstallPortBackend(std::move(owned));
  EXPECT_EQ(link::ReadNextWord(kBase), 0x2);
  link::WriteNextWord(0x1, kBase);
  const std::vector<WireOp> expected = {
      // ReadNextWord: the execute clock, a sample, a shift clock, a sample.
      {WireStep::kWrite, 0x4B},
      {WireStep::kWaitLow, 0},
      {WireStep::kWrite, 0x5B},
      {WireStep::kWaitHigh, 0},
      {WireStep::kSample, 0},
      {WireStep::kWrite, 0x2B},
      {WireStep::kWaitLow, 0},
      {WireStep::kWrite, 0x3B},
      {WireStep::kWaitHigh, 0},
      {WireStep::kSample, 0},
      {WireStep::kWrite, 0x0B},
      // WriteNextWord: bit 0 on a shift clock, bit 1 on the execute clock.
      {WireStep::kWrite, 0xAB},
      {WireStep::kWaitLow, 0},
      {WireStep::kWrite, 0xBB},
      {WireStep::kWaitHigh, 0},
      {WireStep::kWrite, 0x4B},
      {WireStep::kWaitLow, 0},
      {WireStep::kWrite, 0x5B},
      {WireStep::kWaitHigh, 0},
      {WireStep::kWrite, 0x0B}};
  EXPECT_EQ(port.Steps(), expected);
  // Each frame is sent before it returns, and the nibble is read once.
  EXPECT_EQ(port.batches.size(), 2u);
  EXPECT_EQ(port.accesses.front(), (PortAccess{'R', kBase, 0xFB}));
  EXPECT_EQ(std::count(port.accesses.begin(), port.accesses.end(), PortAccess{'R', kBase, 0xFB}),
            1);
  link::InstallPortBackend(nullptr);
  link::moduleGeometry = {};
}

class BatchingRunTest : public testing::Test {
 protected:
  // The backend's capacity is asked for once, when it is installed.
  void Install(size_t capacity) {
    auto owned = std::make_unique<BatchingPort>();
    port = owned.get();
    port->data = 0xF6;
    port->capacity = capacity;
    link::InstallPortBackend(std::move(owned));
    ScriptedPortTest::SetGeometry(8, 15);
  }
  void TearDown() override {
    link::InstallPortBackend(nullptr);
    link::moduleGeometry = {};
    ClearInterrupt();
  }

  BatchingPort* port = nullptr;
};

// 8 clocks of 4 steps, 8 samples and the restore.
constexpr size_t kReadNextSteps = 8 * 4 + 8 + 1;

TEST_F(BatchingRunTest, SamplesComeBackToTheirFramesAcrossBatches) {
  Install(7);
  const std::vector<int32_t> expected = {0x83, 0x00, 0xFF, 0x5A, 0x01};
  for (int32_t word : expected) {
    for (int bit = 0; bit < 8; ++bit) port->dataInAfterCycle.push_back((word >> bit) & 1);
  }
  std::vector<int32_t> words(expected.size());
  link::ReadNextWords(words, kBase);
  EXPECT_EQ(words, expected);
  // Sent only when full, and once at the end.
  const size_t steps = expected.size() * kReadNextSteps;
  ASSERT_EQ(port->batches.size(), (steps + 6) / 7);
  for (size_t i = 0; i + 1 < port->batches.size(); ++i) EXPECT_EQ(port->batches[i].size(), 7u);
  EXPECT_EQ(port->Steps().size(), steps);
}

TEST_F(BatchingRunTest, UnansweredWaitSetsTheNibbleBackAndNamesTheOperation) {
  struct Case {
    const char* name;
    int failingWait;
    const char* message;
  } cases[] = {
      {"identification's first wait", 0,
       "the module does not answer on 0x378 (scripted, batching) while identifying the module "
       "(frame "
       "1 of the run): the acknowledge line (status bit 6, pin 10) did not reach 0; check that the "
       "board is powered, the cable is connected and the design with the module is loaded into "
       "the Xilinx device"},
      // Identification has 18 waits, each WriteNextWord 16: wait 18 + 16 + 3
      // is the second frame's second clock's wait for 1.
      {"the second frame of a run", 18 + 16 + 3,
       "the module does not answer on 0x378 (scripted, batching) while writing the next word "
       "(frame 3 "
       "of the run): the acknowledge line (status bit 6, pin 10) did not reach 1; check that the "
       "board is powered, the cable is connected and the design with the module is loaded into "
       "the Xilinx device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Install(10);
    port->failingWait = c.failingWait;
    int status = 0;
    const std::string message = FailureOf(
        [] {
          link::IdentifyModule(0, kBase);
          ScriptedPortTest::SetGeometry(8, 15);  // not the scripted module's PnP byte 0
          const std::vector<int32_t> values = {1, 2, 3};
          link::WriteNextWords(values, kBase);
        },
        status);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(status, kExitFailure);
    // The failed wait's read, then the nibble at once, and nothing after.
    ASSERT_GE(port->accesses.size(), 2u);
    EXPECT_EQ(port->accesses.back(), (PortAccess{'W', kBase, 0x06}));
    EXPECT_EQ(port->accesses[port->accesses.size() - 2].port, kBase + 1);
    EXPECT_EQ(port->waits, c.failingWait + 1);
  }
}

TEST_F(BatchingRunTest, BackendThatLosesSamplesEndsTheRun) {
  Install(64);
  port->losesSamples = true;
  int status = 0;
  EXPECT_EQ(FailureOf([] { link::IdentifyModule(0, kBase); }, status),
            "0x378 (scripted, batching) answered 0 status samples for a batch that asked for 8");
  EXPECT_EQ(status, kExitFailure);
  EXPECT_EQ(port->accesses.back(), (PortAccess{'W', kBase, 0x06}));
}

TEST_F(BatchingRunTest, SignalEndsTheRunBetweenBatches) {
  Install(10);
  port->afterBatch = [] { NoteInterrupt(SIGINT); };
  int status = 0;
  const std::string message = FailureOf([] { link::ClearNextWords(100, kBase); }, status);
  EXPECT_EQ(message, "interrupted by " + InterruptName(SIGINT) +
                         "; the data register's low nibble is set back, its other bits are 0");
  EXPECT_EQ(status, 128 + SIGINT);
  EXPECT_EQ(port->batches.size(), 1u);
  EXPECT_EQ(port->accesses.back(), (PortAccess{'W', kBase, 0x06}));
}

}  // namespace
}  // namespace ombrel::test
