// The EEPROM's mode, read before the adapter backend drives a pin: the
// layout of word 0 on each chip, the checksum that makes the chip take it,
// the refusal, and the emulated chip that fights a tool that skips it.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "common/run_failure.h"
#include "port/ftdi/eeprom_mode.h"
#include "port/ftdi/ftdi_port.h"
#include "scripted_port.h"
#include "sim/emulated_ftdi_transport.h"
#include "sim/ftdi_chip_emulator.h"
#include "sim/sim_eeprom.h"
#include "sim_runner.h"

namespace ombrel::test {
namespace {

using port::ftdi::ChipKind;
using port::ftdi::EepromMode;

std::vector<uint16_t> Blank(ChipKind kind) {
  return std::vector<uint16_t>(port::ftdi::EepromWordsOf(kind), 0xFFFF);
}

// Word 0 as FT_PROG and libftdi lay it out: the FT232H's type in bits 0-3
// (bit 4 its driver), the FT2232H's channel A in bits 0-2 and B in 8-10
// (bit 3 and 11 their drivers), the FT245R flag in bit 0 of the FT232R.
TEST(FtdiEepromTest, WordZeroGivesEachChannelItsType) {
  struct Case {
    ChipKind kind;
    int channel;
    uint16_t word0;
    EepromMode mode;
  } cases[] = {
      {ChipKind::kFt232h, 0, 0x0010, EepromMode::kUart},  // the VCP driver bit alone
      {ChipKind::kFt232h, 0, 0x0011, EepromMode::kFifo245},
      {ChipKind::kFt232h, 0, 0x0002, EepromMode::kFastSerial},
      {ChipKind::kFt232h, 0, 0x0004, EepromMode::kCpuFifo},
      {ChipKind::kFt232h, 0, 0x0008, EepromMode::kFt1248},
      {ChipKind::kFt2232h, 0, 0x0208, EepromMode::kUart},
      {ChipKind::kFt2232h, 1, 0x0208, EepromMode::kFastSerial},
      {ChipKind::kFt2232h, 0, 0x0801, EepromMode::kFifo245},
      {ChipKind::kFt2232h, 1, 0x0801, EepromMode::kUart},
      {ChipKind::kFt2232h, 0, 0x0004, EepromMode::kCpuFifo},
      {ChipKind::kFt232r, 0, 0x4000, EepromMode::kUart},
      {ChipKind::kFt232r, 0, 0x4001, EepromMode::kFt245r},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << static_cast<int>(c.kind) << " " << c.channel << " " << c.word0);
    EXPECT_EQ(port::ftdi::ModeInWordZero(c.kind, c.channel, c.word0), c.mode);
  }
}

// The chip takes its EEPROM only where the checksum holds: a blank one, or
// one whose checksum is off by a bit, leaves it at the factory's UART; a
// 93C46 (64 words) read as 128 repeats, and its own checksum counts.
TEST(FtdiEepromTest, OnlyAnEepromWhoseChecksumHoldsSetsTheMode) {
  struct Case {
    const char* name;
    std::vector<uint16_t> words;
    EepromMode mode;
  };
  std::vector<uint16_t> corrupt =
      port::ftdi::EepromImage(ChipKind::kFt232h, 0, EepromMode::kFifo245);
  corrupt.back() ^= 1;
  // 64 words with word 0 at 1 (an FT232H at 245 FIFO) and their checksum:
  // the FT245R's image has just these.
  const std::vector<uint16_t> small =
      port::ftdi::EepromImage(ChipKind::kFt232r, 0, EepromMode::kFt245r);
  std::vector<uint16_t> repeated = small;
  repeated.insert(repeated.end(), small.begin(), small.end());
  const Case cases[] = {
      {"245 FIFO", port::ftdi::EepromImage(ChipKind::kFt232h, 0, EepromMode::kFifo245),
       EepromMode::kFifo245},
      {"blank", Blank(ChipKind::kFt232h), EepromMode::kUart},
      {"checksum off by a bit", corrupt, EepromMode::kUart},
      {"93C46 repeated", repeated, EepromMode::kFifo245},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int reads = 0;
    const EepromMode mode = port::ftdi::ChannelModeOf(ChipKind::kFt232h, 0, [&](uint8_t address) {
      ++reads;
      return address < c.words.size() ? c.words[address] : uint16_t{0xFFFF};
    });
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(reads, 128);
  }
  // Word 0 at UART is all a UART EEPROM costs.
  int reads = 0;
  EXPECT_EQ(port::ftdi::ChannelModeOf(ChipKind::kFt232h, 0,
                                      [&](uint8_t) {
                                        ++reads;
                                        return uint16_t{0x0010};
                                      }),
            EepromMode::kUart);
  EXPECT_EQ(reads, 1);
}

// The backend on the emulated chip with `eeprom`, its USB log in `log`.
std::unique_ptr<port::ftdi::FtdiPort> Open(ChipKind kind, sim::ChipEeprom eeprom, std::FILE* log) {
  auto transport = std::make_unique<sim::EmulatedFtdiTransport>(
      kind, std::make_unique<ScriptedPort>(), log, sim::ChipStart::kPoweredUp, std::move(eeprom));
  return std::make_unique<port::ftdi::FtdiPort>(std::move(transport), kind, kBase);
}

std::string Contents(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  return text;
}

// A channel set for another interface is refused with its EEPROM read and
// nothing else sent: no bit mode, no byte that could reach a pin.
TEST(FtdiEepromTest, ChannelSetForAnotherInterfaceIsRefusedBeforeAnythingIsSent) {
  struct Case {
    ChipKind kind;
    sim::ChipEeprom eeprom;
    const char* message;
  } cases[] = {
      {ChipKind::kFt232h,
       {port::ftdi::EepromImage(ChipKind::kFt232h, 0, EepromMode::kFifo245)},
       "FT232H OMBSIM01 (emulated) is set by its EEPROM to 245 FIFO mode, in which ADBUS0-7 are "
       "a data bus the chip drives, against the module's lines; ombrel needs the channel in UART "
       "mode, as the factory sets it: set its type back to UART (RS232) with ftdi_eeprom on "
       "Linux or FT_PROG on Windows, then unplug the adapter and plug it in again; the lines "
       "were left as they were"},
      {ChipKind::kFt232h,
       {port::ftdi::EepromImage(ChipKind::kFt232h, 0, EepromMode::kFastSerial)},
       "FT232H OMBSIM01 (emulated) is set by its EEPROM to fast opto-isolated serial mode, in "
       "which ADBUS3 is FSCTS, an output facing the module's error line (connector pin 15), "
       "against the module's lines; ombrel needs the channel in UART mode, as the factory sets "
       "it: set its type back to UART (RS232) with ftdi_eeprom on Linux or FT_PROG on Windows, "
       "then unplug the adapter and plug it in again; the lines were left as they were"},
      {ChipKind::kFt232r,
       {port::ftdi::EepromImage(ChipKind::kFt232r, 0, EepromMode::kFt245r), true},
       "FT232R OMBSIM01 (emulated) is an FT245R, as its EEPROM says: its DBUS0-7 are a FIFO's "
       "data bus that the chip drives against the module's lines, and ombrel drives the FT232R, "
       "not the FT245R; the lines were left as they were"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    try {
      Open(c.kind, c.eeprom, log);
      ADD_FAILURE() << "not refused";
    } catch (const RunFailure& failure) {
      EXPECT_EQ(std::string(failure.what()), c.message);
      EXPECT_EQ(failure.status(), 1);
    }
    const std::string opened = Contents(log);
    std::fclose(log);
    // libftdi's open, the SIO reset and the baud rate, then the reads.
    ASSERT_TRUE(opened.starts_with("ctrl 40 00 0000 0001\nctrl 40 03 ")) << opened;
    const std::string sent = opened.substr(opened.find("ctrl c0 90"));
    EXPECT_TRUE(sent.starts_with("ctrl c0 90 0000 0000\n")) << sent;
    for (size_t at = 0; at < sent.size(); at = sent.find('\n', at) + 1) {
      EXPECT_TRUE(sent.compare(at, 11, "ctrl c0 90 ") == 0) << sent.substr(at);
    }
  }
}

// A tool that drives the chip without reading its EEPROM meets the module
// on the data bus (the FIFO's RD# taken low) or on FSCTS, as the first
// byte or mode goes out; one set for UART, or blank, runs.
TEST(FtdiEepromTest, EmulatedChipFightsAToolThatSkipsTheCheck) {
  struct Case {
    ChipKind kind;
    sim::ChipEeprom eeprom;
    const char* message;  // "" where the chip runs
  } cases[] = {
      {ChipKind::kFt232h,
       {port::ftdi::EepromImage(ChipKind::kFt232h, 0, EepromMode::kCpuFifo)},
       "emulated FT232H: ADBUS3 is driven by the chip and by the module's line wired to it (the "
       "chip's EEPROM sets it to another interface than UART)"},
      {ChipKind::kFt232h,
       {port::ftdi::EepromImage(ChipKind::kFt232h, 0, EepromMode::kFastSerial)},
       "emulated FT232H: ADBUS3 is driven by the chip and by the module's line wired to it (the "
       "chip's EEPROM sets it to another interface than UART)"},
      {ChipKind::kFt232r,
       {{}, true},
       "emulated FT232R: DBUS3 is driven by the chip and by the module's line wired to it (the "
       "chip's EEPROM sets it to another interface than UART)"},
      {ChipKind::kFt232h, {Blank(ChipKind::kFt232h)}, ""},
      {ChipKind::kFt2232h,
       {port::ftdi::EepromImage(ChipKind::kFt2232h, 1, EepromMode::kFastSerial)},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ScriptedPort board;
    sim::FtdiChipEmulator chip(c.kind, board, sim::ChipStart::kPoweredUp, {}, 0, c.eeprom);
    const uint16_t mode = c.kind == ChipKind::kFt232r ? 0x0417 : 0x0200;
    try {
      chip.Control(0x40, static_cast<uint8_t>(sim::FtdiRequest::kSetBitMode), mode, 1, 0);
      EXPECT_STREQ(c.message, "");
    } catch (const RunFailure& failure) {
      EXPECT_STREQ(failure.what(), c.message);
    }
  }
}

// ombrel-sim's chips through the whole program: refused, and a channel
// whose other channel is set otherwise runs.
TEST(FtdiEepromTest, SimulatorsAdaptersAreRefusedAsTheirEepromsSay) {
  ScratchFolder folder;
  const RunResult refused = RunSim(
      folder.path(), {"--sim-adapter=ft2232h", "--sim-eeprom=245-fifo", "--sim-sram=none", "-o"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "ombrel: FT2232H OMBSIM01 channel A (emulated) is set by its EEPROM to 245 FIFO mode, "
            "in which ADBUS0-7 are a data bus the chip drives, against the module's lines; ombrel "
            "needs the channel in UART mode, as the factory sets it: set its type back to UART "
            "(RS232) with ftdi_eeprom on Linux or FT_PROG on Windows, then unplug the adapter and "
            "plug it in again; the lines were left as they were\n");
  for (const char* eeprom : {"--sim-eeprom=fast-serial", "--sim-eeprom=blank"}) {
    SCOPED_TRACE(eeprom);
    const RunResult runs =
        RunSim(folder.path(), {"--sim-adapter=ft2232h", eeprom, "--sim-sram=none", "-o"});
    EXPECT_EQ(runs.status, 0) << runs.err;
    EXPECT_EQ(runs.out, "The bits are 0\n");
  }
}

}  // namespace
}  // namespace ombrel::test
