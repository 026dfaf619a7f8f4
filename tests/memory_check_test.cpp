// The memory tests in-process on a simulated module: patterns drawn twice
// from one saved state, and the generator left where one pass leaves it.
#include "diag/memory_check.h"

#include <gtest/gtest.h>

#include <memory>

#include "common/run_failure.h"
#include "diag/pattern_generator.h"
#include "link/identification.h"
#include "link/open_port.h"
#include "sim/simulated_port.h"

namespace ombrel::test {
namespace {

constexpr uint32_t kBase = 0x378;

class MemoryCheckTest : public testing::Test {
 protected:
  void TearDown() override {
    link::InstallPortBackend(nullptr);
    diag::ResetPatternGenerator();
  }

  // A module with 8-bit words and `addressWidth` address bits, identified;
  // the generator starts from `draws` draws after start-up.
  void Install(int addressWidth, int draws, sim::SimFaults faults = {}) {
    sim::SimConfig config;
    config.pnpByte = static_cast<uint8_t>(addressWidth << 3 | 4);
    config.sramPath = sim::kSramNone;
    config.faults = std::move(faults);
    link::InstallPortBackend(std::make_unique<sim::SimulatedPort>(config, kBase));
    testing::internal::CaptureStdout();
    link::IdentifyModule(0, kBase);
    testing::internal::GetCapturedStdout();
    diag::ResetPatternGenerator();
    for (int i = 0; i < draws; ++i) diag::NextPattern();
  }

  // The generator's state after `draws` draws from start-up.
  static uint32_t StateAfter(int draws) {
    diag::ResetPatternGenerator();
    for (int i = 0; i < draws; ++i) diag::NextPattern();
    const uint32_t state = diag::SavePatternGenerator().state;
    diag::ResetPatternGenerator();
    return state;
  }
};

TEST_F(MemoryCheckTest, GeneratorEndsOnePassOfWordCountDrawsOn) {
  for (auto test : {diag::TestMemoryFast, diag::TestMemorySlow}) {
    for (int addressWidth : {0, 1, 6}) {
      SCOPED_TRACE(addressWidth);
      Install(addressWidth, 7);
      testing::internal::CaptureStdout();
      EXPECT_EQ(test(kBase), kExitSuccess);
      EXPECT_EQ(testing::internal::GetCapturedStdout(),
                "\nTesting the memory\nThere were no errors in the SRAM\n");
      const uint32_t ended = diag::SavePatternGenerator().state;
      EXPECT_EQ(ended, StateAfter(7 + (1 << addressWidth)));
      link::InstallPortBackend(nullptr);
    }
  }
}

// The replayed patterns are the written ones: a stuck word is reported
// with the pattern of its own address, also past the tenth error.
TEST_F(MemoryCheckTest, ReportedPatternsAreThoseOfTheirAddresses) {
  sim::SimFaults faults;
  for (uint32_t address = 0; address < 64; address += 4) faults.stuckWords[address] = 0;
  Install(6, 0, faults);
  std::vector<int> patterns;
  for (int i = 0; i < 64; ++i) patterns.push_back(diag::NextPattern() & 0xFF);
  diag::ResetPatternGenerator();
  std::string expected = "\nTesting the memory\nThere were ";
  int errors = 0;
  std::string lines;
  for (int address = 0; address < 64; address += 4) {
    if (patterns[address] == 0) continue;
    if (++errors <= 10) {
      char line[80];
      std::snprintf(line, sizeof line, "error at address %x  wrote:%x  read back:0\n", address,
                    patterns[address]);
      lines += line;
    }
  }
  expected += std::to_string(errors) + " errors in the SRAM\nThe first 10 where :\n" + lines;
  ASSERT_GT(errors, 10);
  testing::internal::CaptureStdout();
  EXPECT_EQ(diag::TestMemoryFast(kBase), kExitTestFailed);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
  const uint32_t ended = diag::SavePatternGenerator().state;
  EXPECT_EQ(ended, StateAfter(64));
}

}  // namespace
}  // namespace ombrel::test
