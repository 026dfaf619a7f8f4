// The acknowledge waited on in the chip: the emulated MPSSE's Wait On I/O
// High and Low as AN_108 describes them, and the adapter's recovery when a
// module never answers one; the stream's answers split across packets.
#include <gtest/gtest.h>

#include "port/ftdi/cycle_encoder.h"
#include "port/ftdi/ftdi_port.h"
#include "port/ftdi/ftdi_wiring.h"
#include "scripted_port.h"
#include "sim/emulated_ftdi_transport.h"
#include "sim/ftdi_chip_emulator.h"
#include "sim/simulated_port.h"

namespace ombrel::test {
namespace {

using port::WireOp;
using port::WireStep;
using port::ftdi::ChipKind;
using port::ftdi::FtdiPort;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kOut = 0x40;
constexpr uint8_t kSetBitMode = 0x0b;
constexpr uint8_t kReset = 0x00;
constexpr uint16_t kMpsse = 0x0200;

// The data from the chip's next packets, the status bytes taken off.
Bytes Answers(sim::FtdiChipEmulator& chip, int packets) {
  Bytes data;
  for (int packet = 0; packet < packets; ++packet) {
    const Bytes bytes = chip.BulkIn();
    data.insert(data.end(), bytes.begin() + 2, bytes.end());
  }
  return data;
}

TEST(FtdiWaitOnIoTest, WaitHoldsEveryLaterCommandUntilGpiol1HasTheLevel) {
  ScriptedPort board;
  bool acknowledge = false;
  board.status = [&](int) { return acknowledge ? uint8_t{0x40} : uint8_t{0x00}; };
  sim::FtdiChipEmulator chip(ChipKind::kFt232h, board, sim::ChipStart::kPoweredUp);
  chip.Control(kOut, kSetBitMode, kMpsse, 1, 0);
  // Drive D4-D7 low, read the pins, wait for GPIOL1 high, read, write D7.
  const Bytes stream = {0x80, 0x00, port::ftdi::kLowOutputs, 0x81, 0x88, 0x81,
                        0x80, 0x10, port::ftdi::kLowOutputs, 0x87};
  EXPECT_EQ(chip.BulkOut(stream), stream.size());
  // The answer made before the wait still goes out; nothing after it runs.
  EXPECT_EQ(Answers(chip, 4), Bytes{0x00});
  const size_t writes = board.Writes().size();
  EXPECT_EQ(board.Writes().back() & 0xf0, 0x00);
  acknowledge = true;
  EXPECT_EQ(Answers(chip, 4), Bytes{0x20});
  ASSERT_EQ(board.Writes().size(), writes + 1);
  EXPECT_EQ(board.Writes().back() & 0xf0, 0x80);
  // A purge drops the commands after a wait, but the wait goes on.
  acknowledge = false;
  EXPECT_EQ(chip.BulkOut(Bytes{0x88, 0x81, 0x87}), 3u);
  chip.Control(kOut, kReset, 1, 1, 0);
  EXPECT_EQ(chip.BulkOut(Bytes{0x81, 0x87}), 2u);
  EXPECT_TRUE(Answers(chip, 4).empty());
  acknowledge = true;
  EXPECT_EQ(Answers(chip, 4), Bytes{0x30});
  // Wait On I/O Low, the same way. AN_108: only disabling the MPSSE ends
  // a wait; the MPSSE asked for again, or the SIO reset of a chip that
  // keeps its mode through it, leave it waiting; bit mode 0 ends it.
  EXPECT_EQ(chip.BulkOut(Bytes{0x89, 0x81, 0x87}), 3u);
  EXPECT_TRUE(Answers(chip, 4).empty());
  chip.Control(kOut, kSetBitMode, kMpsse, 1, 0);
  chip.Control(kOut, kReset, 0, 1, 0);
  EXPECT_TRUE(chip.Waiting());
  chip.Control(kOut, kSetBitMode, 0x0000, 1, 0);
  EXPECT_FALSE(chip.Waiting());
  chip.Control(kOut, kSetBitMode, kMpsse, 1, 0);
  acknowledge = false;
  EXPECT_EQ(chip.BulkOut(Bytes{0x81, 0x87}), 2u);
  EXPECT_EQ(Answers(chip, 4).size(), 1u);
}

// Bit cycles as the link layer queues them, each followed by a sample.
std::vector<WireOp> Cycles(size_t count, uint8_t value) {
  std::vector<WireOp> ops;
  for (size_t i = 0; i < count; ++i) {
    ops.push_back({WireStep::kWrite, value});
    ops.push_back({WireStep::kWaitLow, 0});
    ops.push_back({WireStep::kWrite, static_cast<uint8_t>(value | 0x10)});
    ops.push_back({WireStep::kWaitHigh, 0});
    if (i % 3 == 2) ops.push_back({WireStep::kSample, 0});
  }
  return ops;
}

// A module that stops answering leaves the MPSSE waiting: the adapter
// notices the missing answers, names the wait it holds at, disables the
// MPSSE and enables it again, and sets the lines to the nibble; nothing after the wait reached
// the board, and what went out after it over the USB is bounded.
TEST(FtdiWaitOnIoTest, ModuleThatNeverAnswersIsFoundAndTheChipRecovered) {
  for (const ChipKind kind : {ChipKind::kFt232h, ChipKind::kFt2232h}) {
    SCOPED_TRACE(port::ftdi::TraitsOf(kind).name);
    auto board = std::make_unique<ScriptedPort>();
    ScriptedPort& lines = *board;
    // The acknowledge follows the clock for 100 status reads, then stays high.
    board->status = [&lines](int read) {
      return read >= 100 || (lines.data & 0x10) != 0 ? uint8_t{0x40} : uint8_t{0x00};
    };
    board->data = 0x0a;
    std::FILE* usbLog = std::tmpfile();
    auto transport = std::make_unique<sim::EmulatedFtdiTransport>(kind, std::move(board), usbLog);
    const sim::EmulatedFtdiTransport& usb = *transport;
    FtdiPort adapter(std::move(transport), kind, kBase);
    const size_t writesBefore = lines.Writes().size();
    const int cyclesBefore = lines.cycles;
    const uint64_t bytesBefore = usb.traffic().outBytes;
    const std::vector<WireOp> ops = Cycles(30000, 0x8a);
    std::vector<uint8_t> samples;
    size_t failedOp = 0;
    int level = -1;
    try {
      adapter.RunBatch(ops, samples);
      ADD_FAILURE() << "the batch went through";
    } catch (const port::BatchStopped& stopped) {
      failedOp = stopped.failedOp;
      level = stopped.level;
      EXPECT_EQ(
          std::string(stopped.what()),
          "the acknowledge line (status bit 6, pin 10) did not reach 0 on " + adapter.Describe());
    }
    // Stuck high: the chip holds at a wait for the fall, the one after the
    // last rise the module gave.
    ASSERT_LT(failedOp, ops.size());
    EXPECT_EQ(ops[failedOp].step, WireStep::kWaitLow);
    EXPECT_EQ(level, 0);
    const size_t writesBeforeWait = [&] {
      size_t writes = 0;
      for (size_t i = 0; i < failedOp; ++i) writes += ops[i].step == WireStep::kWrite;
      return writes;
    }();
    // Nothing after the wait reached the lines. The recovery disables the
    // MPSSE, as AN_108 says only that ends a wait: the UART's levels, the
    // clock risen with both flags (one identification request, the one
    // clock the module sees), then the pull-ups of the MPSSE's inputs, the
    // low pins (D4-D7) at 0, and ACBUS at the nibble.
    const Bytes written = lines.Writes();
    ASSERT_EQ(written.size(), writesBefore + writesBeforeWait + 4);
    EXPECT_EQ(written[written.size() - 5], 0x8a);
    EXPECT_EQ(written[written.size() - 4] & 0xf0, 0xf0);
    EXPECT_EQ(written[written.size() - 3], 0xff);
    EXPECT_EQ(written.back(), 0x0a);
    EXPECT_EQ(lines.cycles, cyclesBefore + writesBeforeWait / 2 + 1);
    // Every sample before the wait came.
    size_t samplesBefore = 0;
    for (size_t i = 0; i < failedOp; ++i) samplesBefore += ops[i].step == WireStep::kSample;
    EXPECT_EQ(samples.size(), samplesBefore);
    // At most BytesInFlight() bytes went out past the transfer that held it.
    EXPECT_LE(usb.traffic().outBytes - bytesBefore,
              failedOp * 3 + FtdiPort::kTransferBytes + adapter.BytesInFlight() + 64);
    // The chip works again: a run through a module that answers.
    adapter.WriteData(0x0a);
    EXPECT_EQ(lines.Writes().back(), 0x0a);
    adapter.GiveBack();  // while its log is open
    std::fclose(usbLog);
  }
}

// The stream's answers come in packets of the chip's size, with packets of
// the status bytes alone where the latency timer ran out; they are taken in
// order whatever the split.
TEST(FtdiWaitOnIoTest, StreamedAnswersSplitAcrossPacketsDecodeInOrder) {
  for (const ChipKind kind : {ChipKind::kFt232h, ChipKind::kFt232r}) {
    SCOPED_TRACE(port::ftdi::TraitsOf(kind).name);
    auto board = std::make_unique<ScriptedPort>();
    // Data-in follows a pattern over the cycles.
    for (int cycle = 0; cycle < 6000; ++cycle)
      board->dataInAfterCycle.push_back((cycle * 7) % 3 == 0);
    auto transport = std::make_unique<sim::EmulatedFtdiTransport>(kind, std::move(board), nullptr);
    const sim::EmulatedFtdiTransport& usb = *transport;
    FtdiPort adapter(std::move(transport), kind, kBase);
    std::vector<WireOp> ops;
    for (int cycle = 0; cycle < 6000; ++cycle) {
      ops.push_back({WireStep::kWrite, 0x80});
      ops.push_back({WireStep::kWaitLow, 0});
      ops.push_back({WireStep::kWrite, 0x90});
      ops.push_back({WireStep::kWaitHigh, 0});
      ops.push_back({WireStep::kSample, 0});
    }
    const uint64_t packetsBefore = usb.traffic().inPackets;
    const uint64_t bytesBefore = usb.traffic().inBytes;
    std::vector<uint8_t> samples;
    adapter.RunBatch(ops, samples);
    ASSERT_EQ(samples.size(), 6000u);
    for (int cycle = 0; cycle < 6000; ++cycle) {
      SCOPED_TRACE(cycle);
      EXPECT_EQ((samples[static_cast<size_t>(cycle)] & 0x20) != 0, (cycle * 7) % 3 == 0);
      if ((samples[static_cast<size_t>(cycle)] & 0x20) != ((cycle * 7) % 3 == 0 ? 0x20 : 0)) break;
    }
    // More than one packet's worth, and some packets carried no data.
    const uint64_t packets = usb.traffic().inPackets - packetsBefore;
    const uint64_t dataBytes = adapter.counts().bytesIn;
    EXPECT_GT(packets, 2u);
    EXPECT_GT(usb.traffic().inBytes - bytesBefore, 2 * packets);
    EXPECT_GT(dataBytes, port::ftdi::TraitsOf(kind).maxPacket);
  }
}

}  // namespace
}  // namespace ombrel::test
