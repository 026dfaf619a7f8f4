// The memory access frames: clock values, samples and bit order on the wire.
#include "link/memory_frames.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "scripted_port.h"

namespace ombrel::test {
namespace {

class MemoryFramesTest : public testing::Test, public ScriptedPortTest {
 protected:
  void SetUp() override { SetGeometry(8, 15); }

  // Status reads per frame with a module that answers at once: two per
  // cycle plus the samples.
  int StatusReadsFor(int cycles, int samples) const { return 2 * cycles + samples; }
};

std::vector<uint8_t> Repeat(uint8_t value, int times) {
  return std::vector<uint8_t>(static_cast<size_t>(times), value);
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST_F(MemoryFramesTest, WriteWordAtWorkedExample) {
  link::WriteWordAt(0x1234, 0xA5, kBase);
  const std::vector<uint8_t> clocks = {0x80, 0x00, 0x80, 0x00, 0x00, 0x80, 0x00, 0x80,  // the word
                                       0x80,                                            // direction
                                       0x00, 0x00, 0x80, 0x00, 0x80, 0x80, 0x00, 0x00,
                                       0x00, 0x80, 0x00, 0x00,  // address
                                       0x80, 0x00,              // bits 0-13
                                       0x40};                   // bit 14
  EXPECT_EQ(port->Writes(), CyclesThenRestore(clocks, 0x00));
  EXPECT_EQ(port->statusReads, StatusReadsFor(24, 0));
  EXPECT_EQ(port->accesses.front(), (PortAccess{'R', kBase, 0x00}));
}

TEST_F(MemoryFramesTest, ReadWordAtWorkedExample) {
  // Cycle 15 is the execute clock; sample k follows cycle 15 + k.
  port->dataInAfterCycle = std::vector<int>(15, 0);
  for (int bit : {1, 0, 1, 0, 0, 1, 0, 1}) port->dataInAfterCycle.push_back(bit);
  EXPECT_EQ(link::ReadWordAt(0x4001, kBase), 0xA5);
  const std::vector<uint8_t> clocks =
      Concat({{0x00, 0x80}, Repeat(0x00, 13), {0xC0}, Repeat(0xA0, 7)});
  EXPECT_EQ(port->Writes(), CyclesThenRestore(clocks, 0x00));
  EXPECT_EQ(port->statusReads, StatusReadsFor(23, 8));
}

TEST_F(MemoryFramesTest, NextWordFramesWorkedExamples) {
  link::WriteNextWord(0xA5, kBase);
  EXPECT_EQ(port->Writes(),
            CyclesThenRestore({0xA0, 0x20, 0xA0, 0x20, 0x20, 0xA0, 0x20, 0xC0}, 0x00));
  port->accesses.clear();
  link::ClearNextWord(kBase);
  EXPECT_EQ(port->Writes(), CyclesThenRestore({0x40}, 0x00));
  port->accesses.clear();
  port->cycles = 0;
  port->dataInAfterCycle = {1, 1, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(link::ReadNextWord(kBase), 0x83);
  EXPECT_EQ(port->Writes(), CyclesThenRestore(Concat({{0x40}, Repeat(0x20, 7)}), 0x00));
}

TEST_F(MemoryFramesTest, PreservedNibbleInEveryClockAndTheRestore) {
  port->data = 0xFB;
  link::ReadWordAt(0x4001, kBase);
  const std::vector<uint8_t> clocks =
      Concat({{0x0B, 0x8B}, Repeat(0x0B, 13), {0xCB}, Repeat(0xAB, 7)});
  EXPECT_EQ(port->Writes(), CyclesThenRestore(clocks, 0x0B));
  EXPECT_EQ(port->data, 0x0B);
}

// The widths where the address or the word shrinks to a single clock.
TEST_F(MemoryFramesTest, EdgeWidths) {
  struct Case {
    const char* name;
    int dataWidth, addressWidth;
    int32_t address;
    std::vector<uint8_t> writeAt;    // WriteWordAt(address, 0x03)
    std::vector<uint8_t> readAt;     // ReadWordAt(address)
    std::vector<uint8_t> writeNext;  // WriteNextWord(0x03)
    std::vector<uint8_t> readNext;   // ReadNextWord()
  } cases[] = {
      {"address width 0",
       8,
       0,
       0,
       Concat({{0x80, 0x80}, Repeat(0x00, 6), {0x80, 0x40}}),
       Concat({{0x00, 0x40}, Repeat(0x20, 7)}),
       {0xA0, 0xA0, 0x20, 0x20, 0x20, 0x20, 0x20, 0x40},
       Concat({{0x40}, Repeat(0x20, 7)})},
      {"address width 1",
       8,
       1,
       1,
       Concat({{0x80, 0x80}, Repeat(0x00, 6), {0x80, 0xC0}}),
       Concat({{0x00, 0xC0}, Repeat(0xA0, 7)}),
       {0xA0, 0xA0, 0x20, 0x20, 0x20, 0x20, 0x20, 0x40},
       Concat({{0x40}, Repeat(0x20, 7)})},
      {"address width 2",
       8,
       2,
       1,
       Concat({{0x80, 0x80}, Repeat(0x00, 6), {0x80, 0x80, 0x40}}),
       {0x00, 0x80, 0x40, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
       {0xA0, 0xA0, 0x20, 0x20, 0x20, 0x20, 0x20, 0x40},
       Concat({{0x40}, Repeat(0x20, 7)})},
      {"data width 1", 1, 2, 1, {0x80, 0x80, 0x80, 0x40}, {0x00, 0x80, 0x40}, {0xC0}, {0x40}},
      {"data width 0", 0, 2, 1, {0x80, 0x80, 0x40}, {0x00, 0x80, 0x40}, {0xC0}, {0x40}},
      {"data width 2",
       2,
       1,
       1,
       {0x80, 0x80, 0x80, 0xC0},
       {0x00, 0xC0, 0xA0},
       {0xA0, 0xC0},
       {0x40, 0x20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetGeometry(c.dataWidth, c.addressWidth);
    port->accesses.clear();
    link::WriteWordAt(c.address, 0x03, kBase);
    EXPECT_EQ(port->Writes(), CyclesThenRestore(c.writeAt, 0x00)) << "WriteWordAt";
    port->accesses.clear();
    link::ReadWordAt(c.address, kBase);
    EXPECT_EQ(port->Writes(), CyclesThenRestore(c.readAt, 0x00)) << "ReadWordAt";
    port->accesses.clear();
    link::WriteNextWord(0x03, kBase);
    EXPECT_EQ(port->Writes(), CyclesThenRestore(c.writeNext, 0x00)) << "WriteNextWord";
    port->accesses.clear();
    link::ReadNextWord(kBase);
    EXPECT_EQ(port->Writes(), CyclesThenRestore(c.readNext, 0x00)) << "ReadNextWord";
  }
}

TEST_F(MemoryFramesTest, SampleZeroIsTakenEvenForDataWidthZero) {
  SetGeometry(0, 2);
  port->dataInAfterCycle = {1, 1, 1, 1};
  EXPECT_EQ(link::ReadWordAt(2, kBase), 0);
  EXPECT_EQ(port->statusReads, StatusReadsFor(3, 1));
}

// A narrow word comes back in the low bits, as the write frames take it.
TEST_F(MemoryFramesTest, NarrowWordsReturnInTheLowBits) {
  struct Case {
    int dataWidth;
    std::vector<int> samples;
    int32_t word;
  } cases[] = {
      {1, {1}, 0x1}, {2, {0, 1}, 0x2}, {4, {1, 0, 1, 1}, 0xD}, {8, {0, 0, 0, 0, 0, 0, 0, 1}, 0x80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataWidth);
    SetGeometry(c.dataWidth, 4);
    port->cycles = 0;
    // Cycle 0 is the execute clock of ReadNextWord; sample k follows cycle k.
    port->dataInAfterCycle = c.samples;
    EXPECT_EQ(link::ReadNextWord(kBase), c.word);
  }
}

TEST_F(MemoryFramesTest, ValueBitsAboveTheWidthAreNotSent) {
  SetGeometry(4, 15);
  link::WriteNextWord(0x1F5, kBase);
  EXPECT_EQ(port->Writes(), CyclesThenRestore({0xA0, 0x20, 0xA0, 0x40}, 0x00));
}

// A run of next-word frames is, access for access, the same count of single
// frames in a row, with the same words.
TEST_F(MemoryFramesTest, RunsOfNextWordFramesAreSingleFramesInARow) {
  struct Case {
    const char* name;
    int dataWidth;
    std::function<std::vector<int32_t>()> run, singles;
  } cases[] = {
      {"ReadNextWords", 8,
       [] {
         std::vector<int32_t> words(4);
         link::ReadNextWords(words, kBase);
         return words;
       },
       [] {
         std::vector<int32_t> words;
         for (int i = 0; i < 4; ++i) words.push_back(link::ReadNextWord(kBase));
         return words;
       }},
      {"ReadNextWords of 0-bit words", 0,
       [] {
         std::vector<int32_t> words(3);
         link::ReadNextWords(words, kBase);
         return words;
       },
       [] {
         std::vector<int32_t> words;
         for (int i = 0; i < 3; ++i) words.push_back(link::ReadNextWord(kBase));
         return words;
       }},
      {"WriteNextWords", 4,
       [] {
         link::WriteNextWords(std::vector<int32_t>{0x5, 0xA, 0x1F5}, kBase);
         return std::vector<int32_t>();
       },
       [] {
         for (int32_t value : {0x5, 0xA, 0x1F5}) link::WriteNextWord(value, kBase);
         return std::vector<int32_t>();
       }},
      {"ClearNextWords", 8,
       [] {
         link::ClearNextWords(3, kBase);
         return std::vector<int32_t>();
       },
       [] {
         for (int i = 0; i < 3; ++i) link::ClearNextWord(kBase);
         return std::vector<int32_t>();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PortAccess> accesses[2];
    std::vector<int32_t> words[2];
    for (int side = 0; side < 2; ++side) {
      SetGeometry(c.dataWidth, 15);
      port->accesses.clear();
      port->cycles = 0;
      port->data = 0xF9;
      port->dataInAfterCycle = {1, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1};
      words[side] = side == 0 ? c.run() : c.singles();
      accesses[side] = port->accesses;
    }
    EXPECT_EQ(accesses[0], accesses[1]);
    EXPECT_EQ(words[0], words[1]);
    EXPECT_FALSE(accesses[0].empty());
  }
}

}  // namespace
}  // namespace ombrel::test
