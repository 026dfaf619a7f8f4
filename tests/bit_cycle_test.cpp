// The bit cycle: its two writes, its waits, and the bound on them.
#include "link/bit_cycle.h"

#include <gtest/gtest.h>

#include "common/run_failure.h"
#include "link/port_bits.h"
#include "scripted_port.h"

namespace ombrel::test {
namespace {

class BitCycleTest : public testing::Test, public ScriptedPortTest {};

TEST(BitNumbersTest, StartUpFormulaGivesSevenFiveSix) {
  EXPECT_EQ(link::dataOutBit, 7);
  EXPECT_EQ(link::dataInBit, 5);
  EXPECT_EQ(link::ackBit, 6);
  EXPECT_EQ(link::BitNumberOf(1), 0);
  EXPECT_EQ(link::BitNumberOf(0x10), 4);
}

TEST_F(BitCycleTest, WritesValueThenValueWithClockBit) {
  struct Case {
    int value;
    uint8_t first, second;
  } cases[] = {{0x85, 0x85, 0x95}, {0x6F, 0x6F, 0x7F}, {0x00, 0x00, 0x10}, {0xE0, 0xE0, 0xF0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    port->accesses.clear();
    link::ClockBit(kBase, c.value);
    const std::vector<PortAccess> expected = {{'W', kBase, c.first},
                                              {'R', kBase + 1, 0x00},
                                              {'W', kBase, c.second},
                                              {'R', kBase + 1, 0x40}};
    EXPECT_EQ(port->accesses, expected);
  }
}

// Status reads scripted by number: the waits end on the acknowledge level
// alone, whatever the other bits do.
TEST_F(BitCycleTest, WaitsEndOnAcknowledgeLevelOnly) {
  // Reads 0-2: ack 1 with data-in toggling; 3: ack 0; 4-5: ack 0 with every
  // other bit set; 6: ack 1.
  const uint8_t script[] = {0x40, 0x60, 0x40, 0x00, 0xBF, 0xBF, 0x40};
  port->status = [&](int read) { return script[read]; };
  link::ClockBit(kBase, 0x85);
  EXPECT_EQ(port->statusReads, 7);
  EXPECT_EQ(port->Writes(), (std::vector<uint8_t>{0x85, 0x95}));
  EXPECT_EQ(port->accesses[5],
            (PortAccess{'W', kBase, 0x95}));  // after the four reads of the first wait
}

TEST_F(BitCycleTest, LevelAlreadyReachedEndsEachWaitAfterOneRead) {
  port->status = [](int read) { return static_cast<uint8_t>(read == 0 ? 0x00 : 0x40); };
  link::ClockBit(kBase, 0x00);
  EXPECT_EQ(port->statusReads, 2);
}

TEST_F(BitCycleTest, SilentModuleEndsTheRunAndRestoresTheNibble) {
  struct Case {
    const char* name;
    uint8_t stuckStatus;
    const char* stayedAt;
    size_t writesBeforeRestore;
  } cases[] = {{"acknowledge stuck high", 0x40, "stayed at 1", 1},
               {"acknowledge stuck low", 0x00, "stayed at 0", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    port->accesses.clear();
    port->status = [&](int) { return c.stuckStatus; };
    try {
      link::ClockBit(kBase, 0xEB);
      FAIL() << "no failure";
    } catch (const RunFailure& failure) {
      EXPECT_EQ(failure.status(), kExitFailure);
      EXPECT_NE(std::string(failure.what()).find("does not answer"), std::string::npos);
      EXPECT_NE(std::string(failure.what()).find(c.stayedAt), std::string::npos);
    }
    const std::vector<uint8_t> writes = port->Writes();
    ASSERT_EQ(writes.size(), c.writesBeforeRestore + 1);
    EXPECT_EQ(writes.back(), 0x0B);
  }
}

}  // namespace
}  // namespace ombrel::test
