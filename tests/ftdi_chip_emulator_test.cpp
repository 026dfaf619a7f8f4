// The emulated FTDI chip at its USB side: packets, latency, MPSSE commands,
// synchronous bit-bang and the vendor requests, with a scripted board.
#include "sim/ftdi_chip_emulator.h"

#include <gtest/gtest.h>

#include "common/run_failure.h"
#include "scripted_port.h"

namespace ombrel::test {
namespace {

using port::ftdi::ChipKind;
using sim::FtdiChipEmulator;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kOut = 0x40;
constexpr uint8_t kIn = 0xc0;
constexpr uint8_t kSetBitMode = 0x0b;

class FtdiChipEmulatorTest : public ::testing::Test {
 protected:
  void Start(ChipKind kind, uint16_t bitMode) {
    chip_ = std::make_unique<FtdiChipEmulator>(kind, board_, sim::ChipStart::kPoweredUp);
    chip_->Control(kOut, kSetBitMode, bitMode, 1, 0);
  }
  void Send(const Bytes& bytes) { EXPECT_EQ(chip_->BulkOut(bytes), bytes.size()); }
  // The next packet that brings data, after the status-only ones.
  Bytes NextAnswers() {
    for (int packet = 0; packet < 4; ++packet) {
      Bytes bytes = chip_->BulkIn();
      if (bytes.size() > 2) return bytes;
    }
    return {};
  }

  ScriptedPort board_;
  std::unique_ptr<FtdiChipEmulator> chip_;
};

TEST_F(FtdiChipEmulatorTest, PacketsLeadWithTheTwoStatusBytes) {
  Start(ChipKind::kFt232h, 0x0200);
  Send({0xaa, 0x87});  // a bad command, then Send Immediate
  EXPECT_EQ(chip_->BulkIn(), (Bytes{0x32, 0x60, 0xfa, 0xaa}));
  EXPECT_EQ(chip_->latencyWaits(), 0u);
  // Nothing more: the latency timer runs out and sends the status alone.
  EXPECT_EQ(chip_->BulkIn(), (Bytes{0x32, 0x60}));
  EXPECT_EQ(chip_->latencyWaits(), 1u);
}

TEST_F(FtdiChipEmulatorTest, AnswersWithoutSendImmediateComeAfterAStatusOnlyPacket) {
  Start(ChipKind::kFt232h, 0x0200);
  board_.otherStatusBits = 0x20;  // data-in high: pin 6
  Send({0x81});
  EXPECT_EQ(chip_->BulkIn(), (Bytes{0x32, 0x60}));
  // The outputs are not on yet and float high; the clock the UART left
  // high is acknowledged on pin 5.
  EXPECT_EQ(chip_->BulkIn(), (Bytes{0x32, 0x60, 0x77}));
  EXPECT_EQ(chip_->latencyWaits(), 2u);
}

TEST_F(FtdiChipEmulatorTest, FullPacketsGoAtOnceAndHoldMaxPacketLessTwo) {
  Start(ChipKind::kFt232h, 0x0200);
  Send(Bytes(600, 0x81));
  const Bytes first = chip_->BulkIn();
  EXPECT_EQ(first.size(), 512u);
  EXPECT_EQ(chip_->latencyWaits(), 0u);
  EXPECT_EQ(NextAnswers().size(), 2u + 90u);
}

TEST_F(FtdiChipEmulatorTest, CommandsSplitAcrossTransfersRunWhenWhole) {
  Start(ChipKind::kFt232h, 0x0200);
  // Powered up: the UART's levels (TXDEN and PWREN# low on ACBUS0-1); in
  // MPSSE every pin an input, floating high.
  const Bytes poweredUp{0xfc, 0xff};
  EXPECT_EQ(board_.Writes(), poweredUp);
  Send({0x80, 0x17});
  Send({0x17, 0x82, 0x0f, 0x0f});  // the drivers come on at the levels there
  EXPECT_EQ(board_.Writes(), poweredUp);
  Send({0x80, 0x17, 0x17, 0x80});
  EXPECT_EQ(board_.Writes(), (Bytes{0xfc, 0xff, 0xff}));  // once driven, every write counts
  Send({0x05, 0x17, 0x82, 0x0a, 0x0f, 0x80, 0x05, 0x17, 0x81, 0x87});
  // A nibble set just before the other lines is one write with them.
  EXPECT_EQ(board_.Writes(), (Bytes{0xfc, 0xff, 0xff, 0x6f, 0x6a}));
  EXPECT_EQ(chip_->BulkIn(), (Bytes{0x32, 0x60, 0x05}));
}

TEST_F(FtdiChipEmulatorTest, OnlyOpcodesWithBitSevenAreBadCommands) {
  Start(ChipKind::kFt232h, 0x0200);
  // A clocking command takes its length and data: 0x19 writes 2 bytes, 0x39
  // writes and reads them, 0x6b clocks TMS and reads a bit; 0xab is unknown.
  Send({0x19, 0x01, 0x00, 0x12, 0x34, 0x39, 0x01, 0x00, 0x56, 0x78, 0x6b, 0x00, 0x01, 0xab, 0x87});
  EXPECT_EQ(chip_->BulkIn(), (Bytes{0x32, 0x60, 0xff, 0xff, 0xff, 0xfa, 0xab}));
}

TEST_F(FtdiChipEmulatorTest, FullAnswerBufferStopsTheCommands) {
  // The FT232H holds 1 KB for the host, two 512-byte packets with their
  // status bytes: 1020 answers. A transfer owing the whole buffer, 1024
  // reads, leaves four waiting in the command buffer until the host reads;
  // what comes after them fills it, and then the chip takes nothing: the
  // write of a transfer sent before its read never ends.
  Start(ChipKind::kFt232h, 0x0200);
  EXPECT_EQ(chip_->BulkOut(Bytes(1024, 0x81)), 1024u);
  EXPECT_EQ(chip_->BulkOut(Bytes(1024, 0x81)), 1020u);
  EXPECT_EQ(chip_->BulkOut(Bytes(1, 0x81)), 0u);
  EXPECT_EQ(chip_->BulkIn().size(), 512u);  // a read frees room
  EXPECT_GT(chip_->BulkOut(Bytes(1, 0x81)), 0u);
  // Half the buffer, as the backend sends, is taken whole and answered.
  Start(ChipKind::kFt232h, 0x0200);
  EXPECT_EQ(chip_->BulkOut(Bytes(512, 0x81)), 512u);
  EXPECT_EQ(chip_->BulkOut(Bytes(1024, 0x00)), 1024u);
}

TEST_F(FtdiChipEmulatorTest, BitBangAnswersThePinsBeforeEachByteSetsThem) {
  board_.data = 0x05;
  Start(ChipKind::kFt232r, 0x0417);  // the four outputs
  Send({0x10, 0x12, 0x12});
  // The UART's levels at power-up, the drivers on at the output register's
  // 0, then D7, then the clock; the board keeps its own D0-D3, and a byte
  // that changes no line is no write.
  EXPECT_EQ(board_.Writes(), (Bytes{0xf5, 0x05, 0x85, 0x95}));
  // The acknowledge (pin 5) follows the clock a byte later.
  EXPECT_EQ(NextAnswers(), (Bytes{0x32, 0x60, 0x00, 0x10, 0x32}));
  EXPECT_EQ(chip_->maxPacket(), 64u);
}

TEST_F(FtdiChipEmulatorTest, VendorRequestsSetAndReadTheChip) {
  board_.otherStatusBits = 0x28;  // error and data-in high
  Start(ChipKind::kFt232r, 0x0000);
  chip_->Control(kOut, 0x09, 2, 1, 0);
  EXPECT_EQ(chip_->latencyTimer(), 2);
  EXPECT_EQ(chip_->Control(kIn, 0x0a, 0, 1, 1), (Bytes{0x02}));
  // UART mode: TXD, RTS#, DTR# high, RXD floating high (so the clock is
  // high and acknowledged on DSR#); error on CTS#, data-in on DCD#.
  EXPECT_EQ(chip_->Control(kIn, 0x0c, 0, 1, 1), (Bytes{0x7f}));
  // The rate: divisor 48 of the 3 MHz baud generator, 16 bytes a baud.
  chip_->Control(kOut, 0x03, 48, 1, 0);
  EXPECT_EQ(chip_->bitBangRate(), 1000000u);
  Send({0x01});  // not in bit-bang: the UART takes it, the pins do not change
  EXPECT_EQ(board_.Writes(), (Bytes{0xf0}));  // the UART's levels at power-up
  // A purge of the answers drops them.
  Start(ChipKind::kFt232h, 0x0200);
  Send({0x81, 0x81});
  chip_->Control(kOut, 0x00, 2, 1, 0);
  EXPECT_EQ(chip_->BulkIn(), (Bytes{0x32, 0x60}));
}

// A pin the chip drives while the module drives it too: with the wiring of
// before, the module's lines on DBUS4-7 of the FT232R and on ACBUS0-3 of
// the FT2232H meet DTR# and TXDEN the moment the chip is powered.
TEST(FtdiChipContentionTest, OldWiringFightsTheUartOutputs) {
  struct Case {
    ChipKind kind;
    sim::ModulePins module;
    const char* message;
  } cases[] = {
      {ChipKind::kFt232r,
       {0xf0, 0x00},
       "emulated FT232R: DBUS4 (DTR#) is driven by the chip and by the module's line wired to it"},
      {ChipKind::kFt2232h,
       {0x00, 0x0f},
       "emulated FT2232H: ACBUS0 (TXDEN) is driven by the chip and by the module's line wired to "
       "it"},
  };
  for (const Case& c : cases) {
    ScriptedPort board;
    try {
      FtdiChipEmulator chip(c.kind, board, sim::ChipStart::kPoweredUp, c.module);
      ADD_FAILURE() << "no contention";
    } catch (const RunFailure& failure) {
      EXPECT_STREQ(failure.what(), c.message);
    }
  }
  // The wiring of today: no pin of the module's is ever an output.
  for (const ChipKind kind : {ChipKind::kFt232h, ChipKind::kFt2232h, ChipKind::kFt232r}) {
    ScriptedPort board;
    EXPECT_NO_THROW(FtdiChipEmulator(kind, board, sim::ChipStart::kPoweredUp));
  }
}

}  // namespace
}  // namespace ombrel::test
