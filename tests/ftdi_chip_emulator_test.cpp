// The emulated FTDI chip at its USB side: packets, latency, MPSSE commands,
// synchronous bit-bang and the vendor requests, with a scripted board.
#include "sim/ftdi_chip_emulator.h"

#include <gtest/gtest.h>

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
    chip_ = std::make_unique<FtdiChipEmulator>(kind, board_);
    chip_->Control(kOut, kSetBitMode, bitMode, 1, 0);
  }
  void Send(const Bytes& bytes) { chip_->BulkOut(bytes); }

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

TEST_F(FtdiChipEmulatorTest, AnswersWithoutSendImmediateWaitForTheLatencyTimer) {
  Start(ChipKind::kFt232h, 0x0200);
  board_.otherStatusBits = 0x20;  // data-in high: ACBUS2
  Send({0x83});
  EXPECT_EQ(chip_->BulkIn(), (Bytes{0x32, 0x60, 0xf4}));
  EXPECT_EQ(chip_->latencyWaits(), 1u);
}

TEST_F(FtdiChipEmulatorTest, FullPacketsGoAtOnceAndHoldMaxPacketLessTwo) {
  Start(ChipKind::kFt232h, 0x0200);
  Send(Bytes(600, 0x83));
  const Bytes first = chip_->BulkIn();
  EXPECT_EQ(first.size(), 512u);
  EXPECT_EQ(chip_->latencyWaits(), 0u);
  EXPECT_EQ(chip_->BulkIn().size(), 2u + 90u);
  EXPECT_EQ(chip_->latencyWaits(), 1u);
}

TEST_F(FtdiChipEmulatorTest, CommandsSplitAcrossTransfersRunWhenWhole) {
  board_.data = 0x3c;
  Start(ChipKind::kFt232h, 0x0200);
  Send({0x80, 0x3c});
  Send({0xff});  // the drivers come on at the levels there: nothing changes
  EXPECT_TRUE(board_.Writes().empty());
  Send({0x80, 0x3c, 0xff, 0x80});
  EXPECT_EQ(board_.Writes(), (Bytes{0x3c}));  // once driven, every write counts
  Send({0x5a, 0xff, 0x81, 0x87});
  EXPECT_EQ(board_.Writes(), (Bytes{0x3c, 0x5a}));
  EXPECT_EQ(chip_->BulkIn(), (Bytes{0x32, 0x60, 0x5a}));
}

TEST_F(FtdiChipEmulatorTest, BitBangAnswersThePinsBeforeEachByteSetsThem) {
  board_.data = 0x05;
  Start(ChipKind::kFt232r, 0x040f);  // DBUS0-3 out
  Send({0x08, 0x09, 0x09});
  // D4-D7 from DBUS0-3, the board keeping its own D0-D3; a byte that
  // changes no line is no write.
  EXPECT_EQ(board_.Writes(), (Bytes{0x85, 0x95}));
  // The acknowledge (DBUS7) follows the clock a byte later.
  EXPECT_EQ(chip_->BulkIn(), (Bytes{0x32, 0x60, 0x00, 0x08, 0x89}));
  EXPECT_EQ(chip_->maxPacket(), 64u);
}

TEST_F(FtdiChipEmulatorTest, VendorRequestsSetAndReadTheChip) {
  board_.data = 0xa0;
  board_.otherStatusBits = 0x28;  // error and data-in high
  Start(ChipKind::kFt232r, 0x0000);
  chip_->Control(kOut, 0x09, 2, 1, 0);
  EXPECT_EQ(chip_->latencyTimer(), 2);
  EXPECT_EQ(chip_->Control(kIn, 0x0a, 0, 1, 1), (Bytes{0x02}));
  // DBUS0-3 read D4-D7 as the board holds them; DBUS4 error, DBUS6 data-in.
  EXPECT_EQ(chip_->Control(kIn, 0x0c, 0, 1, 1), (Bytes{0x5a}));
  Send({0x01});  // not in bit-bang: the UART takes it, the pins do not change
  EXPECT_TRUE(board_.Writes().empty());
  // A purge of the answers drops them.
  Start(ChipKind::kFt232h, 0x0200);
  Send({0x83, 0x83});
  chip_->Control(kOut, 0x00, 1, 1, 0);
  EXPECT_EQ(chip_->BulkIn(), (Bytes{0x32, 0x60}));
}

}  // namespace
}  // namespace ombrel::test
