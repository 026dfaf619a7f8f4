// What the adapter leaves between runs: the chip given back in UART mode,
// where a serial driver's open and whatever a program then sends to the
// tty move no line the module acts on; and the open, right whichever way
// the SIO reset takes the chip's bit mode.
#include <gtest/gtest.h>

#include <memory>

#include "ftdi_fixtures.h"
#include "port/ftdi/ftdi_port.h"
#include "scripted_port.h"
#include "sim/emulated_ftdi_transport.h"
#include "sim/ftdi_chip_emulator.h"

namespace ombrel::test {
namespace {

using port::WireOp;
using port::WireStep;
using port::ftdi::FtdiPort;

constexpr uint8_t kOut = 0x40;

// A board whose acknowledge follows the clock.
std::unique_ptr<ScriptedPort> Board(uint8_t data) {
  auto board = std::make_unique<ScriptedPort>();
  ScriptedPort* lines = board.get();
  board->data = data;
  board->status = [lines](int) { return (lines->data & 0x10) != 0 ? uint8_t{0x40} : uint8_t{0}; };
  return board;
}

// The cycles, then the nibble alone, as every operation ends.
std::vector<WireOp> RunOf(const std::vector<uint8_t>& values) {
  std::vector<WireOp> ops = Cycles(values);
  ops.push_back({WireStep::kWrite, 0x0a});
  return ops;
}

// ftdi_sio's open of the tty (the SIO reset, 9600 baud, DTR and RTS
// asserted), then every byte value, as a modem manager's probe or a
// terminal might send, the chip's answers read as they come.
void OpenTheTtyAndSendEveryByte(sim::FtdiChipEmulator& chip, bool bitBang) {
  chip.Control(kOut, static_cast<uint8_t>(sim::FtdiRequest::kReset), 0, 1, 0);
  chip.Control(kOut, static_cast<uint8_t>(sim::FtdiRequest::kSetBaudRate),
               bitBang ? 0x4138 : 0x04E2, 1, 0);
  chip.Control(kOut, static_cast<uint8_t>(sim::FtdiRequest::kSetModemControl), 0x0303, 1, 0);
  std::vector<uint8_t> bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<uint8_t>(value));
  std::span<const uint8_t> left(bytes);
  for (int tries = 0; !left.empty() && tries < 10000; ++tries) {
    left = left.subspan(chip.BulkOut(left.first(std::min<size_t>(left.size(), 64))));
    chip.BulkIn();
  }
  for (int packet = 0; packet < 64; ++packet) chip.BulkIn();
}

// After a run the chip is in UART mode, the clock released to its pull-up
// with the flags high first: the serial driver's open and every byte after
// it make no clock edge, whichever way the SIO reset takes the mode. (Left
// in its bit mode, the MPSSE would run the bytes as commands, whose
// clocking commands move TDI, the clock, and the FT232R would put them on
// the pins.)
TEST(FtdiGiveBackTest, NothingSentToTheTtyAfterARunMovesTheModule) {
  for (const AdapterChip& chip : kAdapterChips) {
    for (const bool resetLeaves : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << chip.name
                   << (resetLeaves ? ", reset leaves the mode" : ", reset keeps the mode"));
      auto board = Board(0x0a);
      ScriptedPort& lines = *board;
      auto transport = std::make_unique<sim::EmulatedFtdiTransport>(
          chip.kind, std::move(board), nullptr, sim::ChipStart::kPoweredUp, sim::ChipEeprom{},
          resetLeaves);
      sim::EmulatedFtdiTransport& usb = *transport;
      FtdiPort adapter(std::move(transport), chip.kind, kBase);
      std::vector<uint8_t> samples;
      adapter.RunBatch(RunOf({0x8a, 0x2a, 0x4a}), samples);
      const int cyclesOfTheRun = lines.cycles;
      adapter.GiveBack();
      // The give-back's one clock, with both flags: an identification request.
      EXPECT_EQ(lines.cycles, cyclesOfTheRun + 1);
      EXPECT_EQ(lines.data & 0x70, 0x70);
      const int cycles = lines.cycles;
      OpenTheTtyAndSendEveryByte(usb.chip(), chip.bitBang());
      EXPECT_EQ(lines.cycles, cycles);
      EXPECT_NE(lines.data & 0x10, 0);  // the clock still at its pull-up's level
    }
  }
}

// The open's SIO reset, both ways. A chip just plugged in (or given back
// by a run) is in UART mode, its clock high: the open moves no clock either
// way, but on an FT232R just plugged in, whose bit-bang drivers come on at
// the power-up register, 0, and then go to the levels read: one clock with
// both flags (after a give-back the register holds its last byte, the
// lines' levels). A chip a killed run left in its bit mode, clock low: where
// the reset keeps the mode, the open finds it and nothing moves; where it
// leaves it, the UART takes the lines and the clock rises with both flags,
// an identification request (on the FT232R a second one as the bit-bang
// drivers come on at the register the run left, the clock low, and then
// the lines go to the levels read). Either way the open ends in the mode
// with the lines its own.
TEST(FtdiGiveBackTest, OpenIsRightWhicheverWayTheResetTakesTheMode) {
  struct Case {
    const char* name;
    sim::ChipStart start;
    uint8_t data;  // the board's data register before the open
    bool resetLeaves;
    int clocks;         // rising edges of the open on the H chips
    int bitBangClocks;  // and on the FT232R
  } cases[] = {
      {"plugged in, reset keeps the mode", sim::ChipStart::kPoweredUp, 0xfa, false, 0, 1},
      {"plugged in, reset leaves the mode", sim::ChipStart::kPoweredUp, 0xfa, true, 0, 1},
      {"left in its mode, reset keeps it", sim::ChipStart::kLeftInBitMode, 0x0a, false, 0, 0},
      {"left in its mode, reset leaves it", sim::ChipStart::kLeftInBitMode, 0x0a, true, 1, 2},
  };
  for (const AdapterChip& chip : kAdapterChips) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << chip.name << ", " << c.name);
      auto board = Board(c.data);
      ScriptedPort& lines = *board;
      auto transport = std::make_unique<sim::EmulatedFtdiTransport>(
          chip.kind, std::move(board), nullptr, c.start, sim::ChipEeprom{}, c.resetLeaves);
      FtdiPort adapter(std::move(transport), chip.kind, kBase);
      const std::vector<uint8_t> writes = lines.Writes();
      EXPECT_EQ(lines.cycles, chip.bitBang() ? c.bitBangClocks : c.clocks);
      uint8_t last = c.data;
      for (const uint8_t write : writes) {
        if (!(last & 0x10) && (write & 0x10)) {
          EXPECT_EQ(write & 0x70, 0x70) << int{write};
        }
        last = write;
      }
      adapter.WriteData(0x85);
      EXPECT_EQ(lines.data & 0xf0, 0x80);
      std::vector<uint8_t> samples;
      adapter.RunBatch(RunOf({0x8a}), samples);
      EXPECT_EQ(samples.size(), 1u);
    }
  }
}

// A run killed while its module hung leaves the MPSSE held in a Wait On
// I/O, which the SIO reset (where it keeps the mode) and the MPSSE asked for
// again leave as it is: the open finds no answer to its bad command and
// disables the MPSSE first, the one way AN_108 gives out of a wait.
TEST(FtdiGiveBackTest, OpenEndsAWaitAKilledRunLeftTheChipIn) {
  for (const AdapterChip& chip : {kAdapterChips[0], kAdapterChips[1]}) {
    SCOPED_TRACE(chip.name);
    {
      auto board = Board(0x0a);
      ScriptedPort& lines = *board;
      auto transport = std::make_unique<sim::EmulatedFtdiTransport>(
          chip.kind, std::move(board), nullptr, sim::ChipStart::kLeftInBitMode, sim::ChipEeprom{},
          false);
      // The acknowledge is low with the clock: a wait for its rise holds.
      const uint8_t wait[] = {0x88, 0x81, 0x87};
      ASSERT_EQ(transport->chip().BulkOut(wait), 3u);
      ASSERT_TRUE(transport->chip().Waiting());
      FtdiPort adapter(std::move(transport), chip.kind, kBase);
      adapter.WriteData(0x85);
      EXPECT_EQ(lines.data & 0xf0, 0x80);
      std::vector<uint8_t> samples;
      adapter.RunBatch(RunOf({0x8a}), samples);
      EXPECT_EQ(samples.size(), 1u);
    }
  }
}

}  // namespace
}  // namespace ombrel::test
