// The FTDI byte streams: bit cycles as MPSSE commands and bit-bang bytes,
// and the chip's answers read back as acknowledges and samples.
#include <gtest/gtest.h>

#include "port/ftdi/cycle_encoder.h"
#include "port/ftdi/ftdi_wiring.h"

namespace ombrel::test {
namespace {

using port::WireOp;
using port::WireStep;
using port::ftdi::CycleEncoder;
using port::ftdi::LineMode;
using port::ftdi::RunAnswers;

// One bit cycle of value 0x85 and the status sample after it.
const std::vector<WireOp> kCycleAndSample = {
    {WireStep::kWrite, 0x85}, {WireStep::kWaitLow, 0}, {WireStep::kWrite, 0x95},
    {WireStep::kWaitHigh, 0}, {WireStep::kSample, 0},
};

TEST(FtdiCycleEncoderTest, BitCycleBytesPerLineMode) {
  struct Case {
    const char* name;
    LineMode mode;
    int polls;
    std::vector<uint8_t> bytes;
  } cases[] = {
      // Set ADBUS with all lines out, read ACBUS per poll, then Send Immediate.
      {"mpsse",
       LineMode::kMpsse,
       2,
       {0x80, 0x85, 0xff, 0x83, 0x83, 0x80, 0x95, 0xff, 0x83, 0x83, 0x83, 0x87}},
      {"mpsse, four polls",
       LineMode::kMpsse,
       4,
       {0x80, 0x85, 0xff, 0x83, 0x83, 0x83, 0x83, 0x80, 0x95, 0xff, 0x83, 0x83, 0x83, 0x83, 0x83,
        0x87}},
      // D4-D7 on DBUS0-3; each read is one more byte of the same levels.
      {"bit-bang", LineMode::kSyncBitBang, 2, {0x08, 0x08, 0x08, 0x09, 0x09, 0x09, 0x09}},
      {"bit-bang, three polls",
       LineMode::kSyncBitBang,
       3,
       {0x08, 0x08, 0x08, 0x08, 0x09, 0x09, 0x09, 0x09, 0x09}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CycleEncoder encoder(c.mode);
    uint8_t pins = 0;
    std::vector<uint8_t> bytes;
    encoder.Encode(kCycleAndSample, c.polls, pins, bytes);
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(pins, port::ftdi::PinsForData(c.mode, 0x95));
  }
}

TEST(FtdiCycleEncoderTest, ImmediateAccessesAreOneRoundTripEach) {
  const CycleEncoder mpsse(LineMode::kMpsse);
  uint8_t pins = 0;
  std::vector<uint8_t> bytes;
  mpsse.EncodeWrite(0x6f, pins, bytes);
  mpsse.EncodeStatusRead(pins, bytes);
  // The write is followed by a read of the pins, so its answer says it is done.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x80, 0x6f, 0xff, 0x81, 0x87, 0x83, 0x87}));
  const CycleEncoder bitBang(LineMode::kSyncBitBang);
  bytes.clear();
  bitBang.EncodeWrite(0x6f, pins, bytes);
  bitBang.EncodeStatusRead(pins, bytes);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x06, 0x06}));
}

// Answers for kCycleAndSample with two polls a wait: ACBUS in MPSSE (the
// acknowledge on ACBUS3), DBUS in bit-bang (on DBUS7, after the write's own
// answer).
struct DecodeCase {
  const char* name;
  LineMode mode;
  std::vector<uint8_t> answers;
  size_t failedOp;
  int wantedLevel;
  std::vector<uint8_t> samples;
  int firstRiseReadsBefore;
};

TEST(FtdiCycleEncoderTest, AnswersGiveAcknowledgesAndSamples) {
  const size_t all = RunAnswers::kAllAnswered;
  const DecodeCase cases[] = {
      {"mpsse, answered at once",
       LineMode::kMpsse,
       {0x00, 0x08, 0x08, 0x08, 0x0c},
       all,
       0,
       {0xe7},
       0},
      {"mpsse, high seen on the second read",
       LineMode::kMpsse,
       {0x08, 0x00, 0x00, 0x08, 0x08},
       all,
       0,
       {0xc7},
       1},
      {"mpsse, output bits and data-in",
       LineMode::kMpsse,
       {0x00, 0x00, 0x08, 0x08, 0x07},
       all,
       0,
       {0xbf},
       0},
      {"mpsse, high never seen", LineMode::kMpsse, {0x00, 0x00, 0x00, 0x00, 0x0c}, 3, 1, {}, -1},
      {"mpsse, low never seen", LineMode::kMpsse, {0x08, 0x08, 0x08, 0x08, 0x08}, 1, 0, {}, -1},
      {"mpsse, answers cut short", LineMode::kMpsse, {0x00, 0x08}, 3, 1, {}, -1},
      {"bit-bang, answered at once",
       LineMode::kSyncBitBang,
       {0xff, 0x00, 0x00, 0x00, 0x80, 0x80, 0xc0},
       all,
       0,
       {0xe7},
       0},
      {"bit-bang, the write's own answer does not count",
       LineMode::kSyncBitBang,
       {0x00, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},
       1,
       0,
       {},
       -1},
      {"bit-bang, high on the second read",
       LineMode::kSyncBitBang,
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x80},
       all,
       0,
       {0xc7},
       1},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CycleEncoder encoder(c.mode);
    std::vector<uint8_t> samples;
    const RunAnswers seen = encoder.Decode(kCycleAndSample, 2, c.answers, samples);
    EXPECT_EQ(seen.failedOp, c.failedOp);
    if (c.failedOp != all) {
      EXPECT_EQ(seen.wantedLevel, c.wantedLevel);
    }
    EXPECT_EQ(samples, c.samples);
    EXPECT_EQ(seen.firstRiseReadsBefore, c.firstRiseReadsBefore);
  }
}

TEST(FtdiCycleEncoderTest, AnswerCountsMatchTheBytesTheChipSends) {
  const CycleEncoder mpsse(LineMode::kMpsse);
  const CycleEncoder bitBang(LineMode::kSyncBitBang);
  EXPECT_EQ(mpsse.AnswersOf(WireStep::kWrite, 3), 0u);
  EXPECT_EQ(mpsse.AnswersOf(WireStep::kWaitLow, 3), 3u);
  EXPECT_EQ(mpsse.AnswersOf(WireStep::kSample, 3), 1u);
  // In bit-bang every byte sent is answered.
  uint8_t pins = 0;
  std::vector<uint8_t> bytes;
  bitBang.Encode(kCycleAndSample, 3, pins, bytes);
  size_t answers = 0;
  for (const WireOp& op : kCycleAndSample) answers += bitBang.AnswersOf(op.step, 3);
  EXPECT_EQ(answers, bytes.size());
}

TEST(FtdiWiringTest, StatusBitsThreeToSixComeFromTheInputPins) {
  struct Case {
    const char* name;
    LineMode mode;
    uint8_t pins;
    uint8_t status;
  } cases[] = {
      {"ACBUS0, error, pin 15", LineMode::kMpsse, 0x01, 0x8f},
      {"ACBUS1, select, pin 13", LineMode::kMpsse, 0x02, 0x97},
      {"ACBUS2, data-in, pin 12", LineMode::kMpsse, 0x04, 0xa7},
      {"ACBUS3, acknowledge, pin 10", LineMode::kMpsse, 0x08, 0xc7},
      {"ACBUS4-7 are not ours", LineMode::kMpsse, 0xf0, 0x87},
      {"DBUS4, error", LineMode::kSyncBitBang, 0x10, 0x8f},
      {"DBUS7, acknowledge", LineMode::kSyncBitBang, 0x80, 0xc7},
      {"DBUS0-3 are outputs", LineMode::kSyncBitBang, 0x0f, 0x87},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(port::ftdi::StatusFromPins(c.mode, c.pins), c.status);
    // The board's side of the same wires gives the pins back.
    EXPECT_EQ(
        port::ftdi::PinsFromStatus(c.mode, c.status) & (c.mode == LineMode::kMpsse ? 0x0f : 0xf0),
        c.pins & (c.mode == LineMode::kMpsse ? 0x0f : 0xf0));
  }
  // D4-D7 on DBUS0-3; the board's D0-D3 are its own where the chip has no line.
  EXPECT_EQ(port::ftdi::PinsForData(LineMode::kSyncBitBang, 0xd5), 0x0d);
  EXPECT_EQ(port::ftdi::DataFromPins(LineMode::kSyncBitBang, 0x0d, 0x0a), 0xda);
  EXPECT_EQ(port::ftdi::PinsForData(LineMode::kMpsse, 0xd5), 0xd5);
  EXPECT_EQ(port::ftdi::DataFromPins(LineMode::kMpsse, 0xd5, 0x0a), 0xd5);
}

}  // namespace
}  // namespace ombrel::test
