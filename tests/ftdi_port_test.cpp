// The FTDI adapter backend on the emulated chip: what reaches the board's
// lines, how many USB round trips it takes, and how a silent module stops it.
#include "port/ftdi/ftdi_port.h"

#include <gtest/gtest.h>

#include "ftdi_fixtures.h"
#include "scripted_port.h"
#include "sim/emulated_ftdi_transport.h"
#include "sim/simulated_port.h"

namespace ombrel::test {
namespace {

using port::WireOp;
using port::WireStep;
using port::ftdi::ChipKind;
using port::ftdi::FtdiPort;

// The backend on an emulated chip whose lines go to `board`.
std::unique_ptr<FtdiPort> AdapterOn(ChipKind kind, std::unique_ptr<port::PortBackend> board) {
  auto transport = std::make_unique<sim::EmulatedFtdiTransport>(kind, std::move(board), nullptr);
  return std::make_unique<FtdiPort>(std::move(transport), kind, kBase);
}

TEST(FtdiPortTest, TakingTheLinesOverChangesNothingOnTheBoard) {
  for (const AdapterChip& c : kAdapterChips) {
    SCOPED_TRACE(c.name);
    auto board = std::make_unique<ScriptedPort>();
    board->data = 0x5a;
    ScriptedPort& lines = *board;
    auto adapter = AdapterOn(c.kind, std::move(board));
    EXPECT_TRUE(lines.Writes().empty());
    // The board's data register was 0x5a. The FT232R has no lines for
    // D0-D3: the nibble the backend keeps starts at 0.
    EXPECT_EQ(adapter->ReadData(), c.bitBang() ? 0x50 : 0x5a);
    EXPECT_TRUE(adapter->Batches());
  }
}

TEST(FtdiPortTest, BatchDrivesTheLinesThroughTheParallelPortsValues) {
  for (const AdapterChip& c : kAdapterChips) {
    SCOPED_TRACE(c.name);
    auto board = std::make_unique<ScriptedPort>();
    board->data = 0x0a;
    board->dataInAfterCycle = {1, 0, 1};
    ScriptedPort& lines = *board;
    auto adapter = AdapterOn(c.kind, std::move(board));
    const uint64_t tripsBefore = adapter->counts().roundTrips;
    std::vector<uint8_t> samples;
    const uint8_t nibble = adapter->ReadData() & 0x0f;
    adapter->RunBatch(
        Cycles({uint8_t(0x80 | nibble), uint8_t(0x00 | nibble), uint8_t(0x20 | nibble)}), samples);
    // The FT232R leaves D0-D3 to the board, which holds them at 0xa.
    EXPECT_EQ(lines.Writes(), (std::vector<uint8_t>{0x8a, 0x9a, 0x0a, 0x1a, 0x2a, 0x3a}));
    // Status bits 0-2 and 7 read 1; acknowledge high after each cycle.
    EXPECT_EQ(samples, (std::vector<uint8_t>{0xe7, 0xc7, 0xe7}));
    EXPECT_EQ(adapter->ReadData(), 0x30 | nibble);
    // The MPSSE waits in the chip: one round trip a run. Polling, the first
    // run is cut after its first fall and its first rise, which measures
    // the answer: one read a wait where the first saw it.
    const bool polling = c.bitBang();
    EXPECT_EQ(adapter->counts().roundTrips - tripsBefore, polling ? 3u : 1u);
    EXPECT_EQ(adapter->polls(), polling ? FtdiPort::kLeastPolls : 0);
    adapter->RunBatch(Cycles({0x05}), samples);
    EXPECT_EQ(adapter->counts().roundTrips - tripsBefore, polling ? 4u : 2u);
  }
}

TEST(FtdiPortTest, ImmediateAccessesAreOneRoundTripEach) {
  for (const AdapterChip& c : kAdapterChips) {
    SCOPED_TRACE(c.name);
    auto board = std::make_unique<ScriptedPort>();
    ScriptedPort& lines = *board;
    auto adapter = AdapterOn(c.kind, std::move(board));
    const uint64_t tripsBefore = adapter->counts().roundTrips;
    adapter->WriteData(0x96);
    EXPECT_EQ(adapter->ReadStatus(), 0xc7);  // clock high: acknowledge high
    EXPECT_EQ(adapter->ReadData(), 0x96);
    EXPECT_EQ(adapter->counts().roundTrips - tripsBefore, 2u);
    EXPECT_EQ(lines.Writes(), (std::vector<uint8_t>{c.bitBang() ? uint8_t{0x90} : uint8_t{0x96}}));
  }
}

TEST(FtdiPortTest, SlowModuleIsMeasuredOnceAndGivenTheTime) {
  struct Case {
    const char* name;
    ChipKind kind;
    int ackDelay;  // status reads before the acknowledge follows the clock
    int polls;
  } cases[] = {
      // The MPSSE waits for it in the chip: nothing to measure.
      {"FT232H, slow", ChipKind::kFt232h, 3, 0},
      {"FT232H, slower than the probe", ChipKind::kFt232h, 40, 0},
      {"FT2232H, slower than the probe", ChipKind::kFt2232h, 40, 0},
      {"FT232R, seen by the probe", ChipKind::kFt232r, 3, 8},
      // Past the probe's 32 reads: 8 more, one round trip each.
      // At most a quarter of the chip's 256-byte answer buffer.
      {"FT232R, slower than the probe", ChipKind::kFt232r, 40, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimConfig config;
    config.sramPath = sim::kSramNone;
    config.faults.ackDelay = c.ackDelay;
    auto adapter = AdapterOn(c.kind, std::make_unique<sim::SimulatedPort>(config, kBase));
    std::vector<uint8_t> samples;
    adapter->RunBatch(Cycles({0x00, 0x80, 0x00, 0x80, 0x20}), samples);
    EXPECT_EQ(adapter->polls(), c.polls);
    EXPECT_EQ(samples.size(), 5u);
    // Measured once: a later run keeps the reads per wait.
    adapter->RunBatch(Cycles({0x80, 0x00}), samples);
    EXPECT_EQ(adapter->polls(), c.polls);
  }
}

TEST(FtdiPortTest, SilentModuleStopsTheBatchAtTheWaitThatFailed) {
  for (const AdapterChip& c : kAdapterChips) {
    SCOPED_TRACE(c.name);
    auto board = std::make_unique<ScriptedPort>();
    ScriptedPort& lines = *board;
    // The acknowledge follows the clock for 300 reads, then stays low.
    board->status = [&lines](int read) {
      return read < 300 && (lines.data & 0x10) != 0 ? uint8_t{0x40} : uint8_t{0x00};
    };
    auto adapter = AdapterOn(c.kind, std::move(board));
    // Longer than the stream holds in flight.
    const std::vector<uint8_t> values(40000, 0x80);
    std::vector<uint8_t> samples;
    size_t failedOp = 0;
    try {
      adapter->RunBatch(Cycles(values), samples);
      ADD_FAILURE() << "the batch went through";
    } catch (const port::BatchStopped& stopped) {
      failedOp = stopped.failedOp;
      EXPECT_EQ(stopped.level, 1);
      EXPECT_EQ(
          std::string(stopped.what()),
          "the acknowledge line (status bit 6, pin 10) did not reach 1 on " + adapter->Describe());
    }
    EXPECT_EQ(failedOp % 5, 3u);  // a wait for the high level
    EXPECT_GT(failedOp, 5u);
    // Every sample before the failed wait, none after it.
    EXPECT_EQ(samples.size(), failedOp / 5);
    // What went out after the failed wait is what the stream held in
    // flight: at most BytesInFlight() bytes, a write taking one at least.
    const size_t writesBefore = 2 * (failedOp / 5) + 1;
    EXPECT_LE(lines.Writes().size(), writesBefore + adapter->BytesInFlight());
    EXPECT_LT(lines.Writes().size(), 2 * values.size());
  }
}

// A long run streams: transfers no larger than kTransferBytes go out while
// earlier answers come back, and the host waits for answers once, at the end.
TEST(FtdiPortTest, LongRunsStreamWithOneWaitAtTheEnd) {
  for (const AdapterChip& c : kAdapterChips) {
    SCOPED_TRACE(c.name);
    auto board = std::make_unique<ScriptedPort>();
    ScriptedPort& lines = *board;
    auto transport =
        std::make_unique<sim::EmulatedFtdiTransport>(c.kind, std::move(board), nullptr);
    const sim::EmulatedFtdiTransport& usb = *transport;
    FtdiPort adapter(std::move(transport), c.kind, kBase);
    std::vector<uint8_t> warmUp;
    adapter.RunBatch(Cycles({0x40}), warmUp);
    const port::ftdi::AdapterCounts before = adapter.counts();
    const uint64_t transfersBefore = usb.traffic().outTransfers;
    const size_t writesBefore = lines.Writes().size();
    const std::vector<uint8_t> values(10000, 0x80);
    std::vector<uint8_t> samples;
    adapter.RunBatch(Cycles(values), samples);
    EXPECT_EQ(samples.size(), values.size());
    EXPECT_EQ(lines.Writes().size() - writesBefore, 2 * values.size());
    EXPECT_EQ(adapter.counts().roundTrips - before.roundTrips, 1u);
    // Full transfers but for the last: each carries whole steps.
    const uint64_t bytes = adapter.counts().bytesOut - before.bytesOut;
    const uint64_t transfers = usb.traffic().outTransfers - transfersBefore;
    EXPECT_GE(transfers, (bytes + FtdiPort::kTransferBytes - 1) / FtdiPort::kTransferBytes);
    EXPECT_LE(transfers, bytes / (FtdiPort::kTransferBytes - 8) + 1);
    // The window filled, so the oldest answers were waited for on the way.
    EXPECT_GT(adapter.counts().windowWaits, 0u);
  }
}

// A byte in the answer buffer that is no answer: one before the answer to
// the bad command of a chip left in MPSSE, one the FT232R left as its mode
// came on. Neither is taken for an answer, and the board sees only the
// cycles' writes.
TEST(FtdiPortTest, StrayAnswerBytesAreNotTakenForAnswers) {
  struct Case {
    const char* name;
    ChipKind kind;
    sim::ChipStart start;
    bool atModeChange;
    std::vector<uint8_t> writes;
  } cases[] = {
      {"FT232H, before fa aa",
       ChipKind::kFt232h,
       sim::ChipStart::kLeftInBitMode,
       false,
       {0x8a, 0x9a}},
      {"FT232R, as the mode comes on",
       ChipKind::kFt232r,
       sim::ChipStart::kPoweredUp,
       true,
       // The UART's levels at power-up, and the drivers coming on at the
       // output register's 0.
       {0xfa, 0x0a, 0xfa, 0x8a, 0x9a}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto board = std::make_unique<ScriptedPort>();
    board->data = 0x0a;
    board->dataInAfterCycle = {1, 1, 1};  // the power-up's rise is a cycle too
    ScriptedPort& lines = *board;
    auto transport =
        std::make_unique<sim::EmulatedFtdiTransport>(c.kind, std::move(board), nullptr, c.start);
    if (c.atModeChange) {
      transport->chip().StrayAnswerAtModeChange(0x55);
    } else {
      transport->chip().StrayAnswerBeforeNext(0x55);
    }
    FtdiPort adapter(std::move(transport), c.kind, kBase);
    std::vector<uint8_t> samples;
    adapter.RunBatch(Cycles({uint8_t(0x80 | (adapter.ReadData() & 0x0f))}), samples);
    EXPECT_EQ(samples, (std::vector<uint8_t>{0xe7}));
    EXPECT_EQ(lines.Writes(), c.writes);
  }
}

TEST(FtdiChipTest, ChipsWithOneProductIdAreToldApartByTheirRelease) {
  using port::ftdi::ChipWithIds;
  using port::ftdi::UndrivableChipName;
  EXPECT_EQ(ChipWithIds(0x6014, 0x0900), ChipKind::kFt232h);
  EXPECT_EQ(ChipWithIds(0x6010, 0x0700), ChipKind::kFt2232h);
  EXPECT_EQ(ChipWithIds(0x6001, 0x0600), ChipKind::kFt232r);
  EXPECT_EQ(ChipWithIds(0x6010, 0x0500), std::nullopt);
  EXPECT_STREQ(UndrivableChipName(0x6010, 0x0500), "FT2232C/D");
  EXPECT_EQ(ChipWithIds(0x6001, 0x0400), std::nullopt);
  EXPECT_STREQ(UndrivableChipName(0x6001, 0x0400), "FT232BM");
  EXPECT_STREQ(UndrivableChipName(0x6001, 0x0200), "FT232AM");
  EXPECT_EQ(UndrivableChipName(0x6001, 0x0600), nullptr);
  EXPECT_EQ(port::ftdi::UndrivableChipsOnly("FT232BM (USB 1-2)"),
            "the FTDI adapter plugged in, FT232BM (USB 1-2), has a chip ombrel cannot drive (the "
            "FT2232C/D lacks the FT2232H's MPSSE commands and speed, the FT232AM and FT232BM have "
            "no synchronous bit-bang); ombrel drives the FT232H, the FT2232H and the FT232R");
}

}  // namespace
}  // namespace ombrel::test
