// The simulated module against hand-written wire sequences.
#include "sim/simulated_module.h"

#include <gtest/gtest.h>

#include <vector>

namespace ombrel::test {
namespace {

// The data-out part of a clock value for bit i of `bits`.
uint8_t DataOut(uint32_t bits, int i) {
  return ((bits >> i) & 1) ? uint8_t{0x80} : uint8_t{0x00};
}

class SimulatedModuleTest : public testing::Test {
 protected:
  explicit SimulatedModuleTest(uint8_t pnp = 0x7C) { Build(pnp); }

  void Build(uint8_t pnp, sim::SimFaults faults = {}) {
    config.pnpByte = pnp;
    config.faults = faults;
    sram.assign(size_t{1} << (pnp >> 3), 0);
    notes.clear();
    module = std::make_unique<sim::SimulatedModule>(
        config, sram, [this](const std::string& note) { notes.push_back(note); });
  }

  // One bit cycle as the host sends it; returns the data-in bit after it.
  int Clock(uint8_t value) {
    module->WriteData(value);
    module->WriteData(static_cast<uint8_t>(value | 0x10));
    return (module->ReadStatus() >> 5) & 1;
  }
  void Clocks(const std::vector<uint8_t>& values) {
    for (uint8_t value : values) Clock(value);
    module->WriteData(0x00);
  }
  // WriteWordAt as the frames send it: word, direction, address.
  void WriteAt(uint32_t address, uint32_t value) {
    const int data = module->dataWidth();
    const int width = module->addressWidth();
    std::vector<uint8_t> clocks;
    for (int i = 0; i < data; ++i) clocks.push_back(DataOut(value, i));
    clocks.push_back(0x80);
    for (int i = 0; i + 1 < width; ++i) clocks.push_back(DataOut(address, i));
    const int top = width == 0 ? 0 : width - 1;
    clocks.push_back(static_cast<uint8_t>(DataOut(address, top) | 0x40));
    Clocks(clocks);
  }
  uint32_t ReadAt(uint32_t address) {
    const int width = module->addressWidth();
    Clock(0x00);
    for (int i = 0; i + 1 < width; ++i) Clock(DataOut(address, i));
    const int top = width == 0 ? 0 : width - 1;
    const uint8_t last = DataOut(address, top);
    uint32_t word = static_cast<uint32_t>(Clock(static_cast<uint8_t>(last | 0x40)));
    for (int i = 1; i < module->dataWidth(); ++i)
      word |= static_cast<uint32_t>(Clock(static_cast<uint8_t>(last | 0x20))) << i;
    module->WriteData(0x00);
    return word;
  }

  sim::SimConfig config;
  std::vector<uint8_t> sram;
  std::vector<std::string> notes;
  std::unique_ptr<sim::SimulatedModule> module;
};

TEST_F(SimulatedModuleTest, AcknowledgeFollowsClockAndUnusedBitsReadOne) {
  EXPECT_EQ(module->ReadStatus(), 0x87);
  module->WriteData(0x10);
  EXPECT_EQ(module->ReadStatus() & 0x40, 0x40);
  module->WriteData(0x00);
  EXPECT_EQ(module->ReadStatus() & 0x40, 0x00);
  config.outputBits = 2;
  Build(0x7C);
  EXPECT_EQ(module->ReadStatus() & 0x18, 0x10);
}

TEST_F(SimulatedModuleTest, AcknowledgeDelayCountsStatusReads) {
  sim::SimFaults faults;
  faults.ackDelay = 3;
  Build(0x7C, faults);
  module->WriteData(0x10);
  std::vector<int> levels;
  for (int i = 0; i < 5; ++i) levels.push_back((module->ReadStatus() >> 6) & 1);
  EXPECT_EQ(levels, (std::vector<int>{0, 0, 0, 1, 1}));
}

TEST_F(SimulatedModuleTest, IdentificationPresentsThePnpByte) {
  Clock(0x00);
  std::vector<int> samples{Clock(0x60)};
  for (int i = 1; i < 8; ++i) samples.push_back(Clock(0x00));
  EXPECT_EQ(samples, (std::vector<int>{0, 0, 1, 1, 1, 1, 1, 0}));  // 0x7C, bit 0 first
}

TEST_F(SimulatedModuleTest, WriteWordAtWorkedExampleStoresTheWord) {
  Clocks({0x80, 0x00, 0x80, 0x00, 0x00, 0x80, 0x00, 0x80, 0x80, 0x00, 0x00, 0x80,
          0x00, 0x80, 0x80, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x80, 0x00, 0x40});
  EXPECT_EQ(sram[0x1234], 0xA5);
  // The next-word frames of the same run go on at 0x1235 and 0x1236.
  Clocks({0xA0, 0x20, 0xA0, 0x20, 0x20, 0xA0, 0x20, 0xC0});
  EXPECT_EQ(sram[0x1235], 0xA5);
  sram[0x1236] = 0x55;
  Clocks({0x40});
  EXPECT_EQ(sram[0x1236], 0x00);
  EXPECT_EQ(module->undecodableFrames(), 0u);
}

TEST_F(SimulatedModuleTest, ReadWordAtWorkedExamplePresentsTheWord) {
  sram[0x4001] = 0xA5;
  sram[0x4002] = 0x3C;
  std::vector<int> samples;
  Clock(0x00);
  Clock(0x80);
  for (int i = 0; i < 13; ++i) Clock(0x00);
  samples.push_back(Clock(0xC0));
  for (int i = 0; i < 7; ++i) samples.push_back(Clock(0xA0));
  module->WriteData(0x00);
  EXPECT_EQ(samples, (std::vector<int>{1, 0, 1, 0, 0, 1, 0, 1}));
  samples.clear();
  samples.push_back(Clock(0x40));
  for (int i = 0; i < 7; ++i) samples.push_back(Clock(0x20));
  EXPECT_EQ(samples, (std::vector<int>{0, 0, 1, 1, 1, 1, 0, 0}));
}

TEST_F(SimulatedModuleTest, EdgeWidthsRoundTrip) {
  for (uint8_t pnp : std::vector<uint8_t>{0x04, 0x0C, 0x14, 0x79, 0x7A, 0x7B, 0x78}) {
    SCOPED_TRACE(int{pnp});
    Build(pnp);
    const uint32_t last = static_cast<uint32_t>(module->wordCount() - 1);
    const uint32_t mask = module->dataWidth() >= 8 ? 0xFF : (1u << module->dataWidth()) - 1;
    WriteAt(last, 0xA7);
    EXPECT_EQ(sram[last], 0xA7 & mask);
    EXPECT_EQ(ReadAt(last), 0xA7 & mask);
    EXPECT_EQ(module->undecodableFrames(), 0u);
  }
}

TEST_F(SimulatedModuleTest, ChainReturnsEachBitAfterDataPlusAddressWidthClocks) {
  std::vector<int> sent, received;
  for (int i = 0; i < 200; ++i) {
    sent.push_back((i * 7 + i / 3) & 1);
    received.push_back(Clock(DataOut(static_cast<uint32_t>(sent.back()), 0)));
  }
  for (int i = 0; i + 23 < 200; ++i) ASSERT_EQ(received[i + 23], sent[i]) << i;
}

TEST_F(SimulatedModuleTest, NextWordFrameWithoutARunIsCountedAndNoted) {
  Clocks({0x40});
  EXPECT_EQ(module->undecodableFrames(), 1u);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("no run open"), std::string::npos);
}

TEST_F(SimulatedModuleTest, MemoryFaults) {
  sim::SimFaults faults;
  faults.stuckAddressLines = {{3, 0}};
  faults.stuckDataBits[0] = 1;
  faults.stuckWords[0x20] = 0x77;
  Build(0x7C, faults);
  WriteAt(0x08, 0x40);  // lands on 0x00 through the stuck line
  EXPECT_EQ(sram[0x00], 0x40);
  EXPECT_EQ(ReadAt(0x08), 0x41u);
  EXPECT_EQ(ReadAt(0x00), 0x41u);
  EXPECT_EQ(ReadAt(0x20), 0x77u);
}

TEST_F(SimulatedModuleTest, AddressLineStuckAtOneAndShortedAddressLines) {
  sim::SimFaults faults;
  faults.stuckAddressLines = {{2, 1}};
  faults.shortedAddressLines = {{4, 9}};
  Build(0x7C, faults);
  WriteAt(0x00, 0x11);  // reaches 0x04
  EXPECT_EQ(sram[0x04], 0x11);
  EXPECT_EQ(ReadAt(0x04), 0x11u);
  WriteAt(0x10, 0x22);  // line 4 alone high: the AND is 0, so 0x10 reaches 0x04
  EXPECT_EQ(sram[0x04], 0x22);
  WriteAt(0x210, 0x33);  // both high stay high
  EXPECT_EQ(sram[0x214], 0x33);
  EXPECT_EQ(ReadAt(0x200), 0x22u);
  EXPECT_EQ(ReadAt(0x210), 0x33u);
}

TEST_F(SimulatedModuleTest, ShortedDataLinesCarryTheirAnd) {
  sim::SimFaults faults;
  faults.shortedDataLines = {{2, 5}};
  Build(0x7C, faults);
  WriteAt(0x40, 0x04);  // line 2 high, line 5 low: both low
  EXPECT_EQ(sram[0x40], 0x00);
  EXPECT_EQ(ReadAt(0x40), 0x00u);
  WriteAt(0x41, 0x24);
  EXPECT_EQ(ReadAt(0x41), 0x24u);
  sram[0x42] = 0x20;  // a cell that holds only one of them reads as neither
  EXPECT_EQ(ReadAt(0x42), 0x00u);
}

// A word fault is the word's own: the data lines' faults still act on what
// it reads, shorts and stuck bits alike; the address lines' do not.
TEST_F(SimulatedModuleTest, DataLineFaultsActOnAFaultyWord) {
  struct Case {
    const char* name;
    uint8_t word;
    void (*add)(sim::SimFaults&);
    uint32_t read;
  } cases[] = {
      {"a short over the word", 0x02,
       [](sim::SimFaults& f) {
         f.shortedDataLines = {{1, 2}};
       },
       0x00},
      {"a short, both lines high", 0x06,
       [](sim::SimFaults& f) {
         f.shortedDataLines = {{1, 2}};
       },
       0x06},
      {"a stuck bit over the word", 0xFF, [](sim::SimFaults& f) { f.stuckDataBits[0] = 0; }, 0xFE},
      {"a stuck address line under the word", 0x5A,
       [](sim::SimFaults& f) { f.stuckAddressLines[0] = 0; }, 0x5A},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimFaults faults;
    faults.stuckWords[0x5] = c.word;
    c.add(faults);
    Build(0x7C, faults);
    EXPECT_EQ(ReadAt(0x5), c.read);
  }
}

TEST_F(SimulatedModuleTest, StuckCellHoldsItsLevelWhateverIsWritten) {
  sim::SimFaults faults;
  faults.stuckCells[{0x123, 6}] = 1;
  faults.stuckCells[{0x123, 0}] = 0;
  Build(0x7C, faults);
  WriteAt(0x123, 0x01);
  EXPECT_EQ(ReadAt(0x123), 0x40u);
  WriteAt(0x124, 0x01);  // its neighbour is not touched
  EXPECT_EQ(ReadAt(0x124), 0x01u);
}

TEST_F(SimulatedModuleTest, TransitionFaultsKeepTheOldBit) {
  sim::SimFaults faults;
  faults.transitions = {{0x10, 3, true}, {0x11, 1, false}};
  Build(0x7C, faults);
  WriteAt(0x10, 0xFF);
  EXPECT_EQ(ReadAt(0x10), 0xF7u);  // bit 3 cannot rise
  sram[0x10] = 0x08;               // once high, it can fall
  WriteAt(0x10, 0x00);
  EXPECT_EQ(ReadAt(0x10), 0x00u);
  WriteAt(0x11, 0x02);
  WriteAt(0x11, 0x00);
  EXPECT_EQ(ReadAt(0x11), 0x02u);  // bit 1 cannot fall
}

TEST_F(SimulatedModuleTest, CouplingFlipsTheVictimWhenTheAggressorRises) {
  sim::SimFaults faults;
  faults.couplings = {{0x30, 2, 0x7000, 5}, {0x31, 0, 0x31, 7}};
  Build(0x7C, faults);
  WriteAt(0x7000, 0x00);
  WriteAt(0x30, 0x04);  // rises: the victim flips
  EXPECT_EQ(ReadAt(0x7000), 0x20u);
  WriteAt(0x30, 0x04);  // already high: no rise, no flip
  WriteAt(0x30, 0x00);  // falls: no flip
  EXPECT_EQ(ReadAt(0x7000), 0x20u);
  WriteAt(0x30, 0x04);
  EXPECT_EQ(ReadAt(0x7000), 0x00u);
  WriteAt(0x31, 0x01);  // inside one word: the written word's bit 7 flips
  EXPECT_EQ(ReadAt(0x31), 0x81u);
}

TEST_F(SimulatedModuleTest, ForcingCouplingSetsTheVictimOnTheAggressorsTransition) {
  sim::SimFaults faults;
  faults.forcingCouplings = {{0x30, 2, true, 0x7000, 5, 1}, {0x31, 0, false, 0x31, 7, 0}};
  Build(0x7C, faults);
  WriteAt(0x7000, 0x00);
  WriteAt(0x30, 0x04);  // rises: the victim is forced to 1
  EXPECT_EQ(ReadAt(0x7000), 0x20u);
  WriteAt(0x30, 0x04);  // no rise: it stays 1, and written 0 it holds 0
  WriteAt(0x7000, 0x00);
  WriteAt(0x30, 0x00);  // a fall does nothing to this one
  EXPECT_EQ(ReadAt(0x7000), 0x00u);
  WriteAt(0x30, 0x04);  // again: forced, not flipped
  WriteAt(0x30, 0x00);
  WriteAt(0x30, 0x04);
  EXPECT_EQ(ReadAt(0x7000), 0x20u);
  WriteAt(0x31, 0x81);
  WriteAt(0x31, 0x80);  // inside one word: bit 0 falls, bit 7 written 1 is forced to 0
  EXPECT_EQ(ReadAt(0x31), 0x00u);
  WriteAt(0x31, 0x81);  // a rise of bit 0 leaves bit 7 as written
  EXPECT_EQ(ReadAt(0x31), 0x81u);
}

TEST_F(SimulatedModuleTest, HangAfterFreezesTheAcknowledgeLine) {
  sim::SimFaults faults;
  faults.hangAfter = 2;
  Build(0x7C, faults);
  Clock(0x00);
  Clock(0x00);
  module->WriteData(0x00);
  EXPECT_EQ(module->ReadStatus() & 0x40, 0x40);
  EXPECT_EQ(module->clocks(), 2u);
}

}  // namespace
}  // namespace ombrel::test
