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
      // D4-D7 on the low pins, the nibble on ACBUS0-3 set once as it changes,
      // each wait one Wait On I/O (Low 0x89, High 0x88) whatever the polls,
      // the sample a read of the low pins, then Send Immediate.
      {"mpsse",
       LineMode::kMpsse,
       2,
       {0x82, 0x05, 0x0f, 0x80, 0x10, 0x17, 0x89, 0x80, 0x12, 0x17, 0x88, 0x81, 0x87}},
      {"mpsse, four polls",
       LineMode::kMpsse,
       4,
       {0x82, 0x05, 0x0f, 0x80, 0x10, 0x17, 0x89, 0x80, 0x12, 0x17, 0x88, 0x81, 0x87}},
      // Each read is one more byte of the same levels.
      {"bit-bang", LineMode::kSyncBitBang, 2, {0x10, 0x10, 0x10, 0x12, 0x12, 0x12, 0x12}},
      {"bit-bang, three polls",
       LineMode::kSyncBitBang,
       3,
       {0x10, 0x10, 0x10, 0x10, 0x12, 0x12, 0x12, 0x12, 0x12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CycleEncoder encoder(c.mode);
    uint8_t lines = 0;
    std::vector<uint8_t> bytes;
    encoder.Encode(kCycleAndSample, c.polls, lines, bytes);
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(lines, 0x95);
  }
}

TEST(FtdiCycleEncoderTest, ImmediateAccessesAreOneRoundTripEach) {
  const CycleEncoder mpsse(LineMode::kMpsse);
  uint8_t lines = 0;
  std::vector<uint8_t> bytes;
  mpsse.EncodeWrite(0x6f, lines, bytes);
  mpsse.EncodeStatusRead(lines, bytes);
  // The write is followed by a read of the pins, so its answer says it is done.
  EXPECT_EQ(bytes,
            (std::vector<uint8_t>{0x82, 0x0f, 0x0f, 0x80, 0x05, 0x17, 0x81, 0x87, 0x81, 0x87}));
  // The same nibble again needs no ACBUS command.
  bytes.clear();
  mpsse.EncodeWrite(0x1f, lines, bytes);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x80, 0x02, 0x17, 0x81, 0x87}));
  const CycleEncoder bitBang(LineMode::kSyncBitBang);
  bytes.clear();
  bitBang.EncodeWrite(0x6f, lines, bytes);
  bitBang.EncodeStatusRead(lines, bytes);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x05, 0x05}));
}

// Answers for kCycleAndSample with two polls a wait, the low pins in both
// modes: the acknowledge on pin 5, data-in on 6; in bit-bang after the
// write's own answer.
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
      // The chip waited: the sample is the only answer.
      {"mpsse, the sample", LineMode::kMpsse, {0x60}, all, 0, {0xe7}, -1},
      {"mpsse, output bits and data-in", LineMode::kMpsse, {0xc8}, all, 0, {0xbf}, -1},
      // No answer: the chip holds at a wait, the first after the last answer.
      {"mpsse, answers stopped", LineMode::kMpsse, {}, 1, 0, {}, -1},
      {"bit-bang, answered at once",
       LineMode::kSyncBitBang,
       {0xff, 0x00, 0x00, 0x00, 0x20, 0x20, 0x60},
       all,
       0,
       {0xe7},
       0},
      {"bit-bang, the write's own answer does not count",
       LineMode::kSyncBitBang,
       {0x00, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
       1,
       0,
       {},
       -1},
      {"bit-bang, high on the second read",
       LineMode::kSyncBitBang,
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x20},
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
  // A wait in the chip: one byte out, none back.
  EXPECT_EQ(mpsse.AnswersOf(WireStep::kWaitLow, 3), 0u);
  EXPECT_EQ(mpsse.BytesOf(WireStep::kWaitHigh, 3), 1u);
  EXPECT_EQ(mpsse.AnswersOf(WireStep::kSample, 3), 1u);
  EXPECT_EQ(bitBang.AnswersOf(WireStep::kWaitLow, 3), 3u);
  // In bit-bang every byte sent is answered.
  uint8_t lines = 0;
  std::vector<uint8_t> bytes;
  bitBang.Encode(kCycleAndSample, 3, lines, bytes);
  size_t answers = 0;
  for (const WireOp& op : kCycleAndSample) answers += bitBang.AnswersOf(op.step, 3);
  EXPECT_EQ(answers, bytes.size());
}

// Once the answers stopped, the chip holds at the first wait after the last
// answer that wants the level the acknowledge is not at.
TEST(FtdiCycleEncoderTest, BlockedWaitIsTheOneTheAcknowledgeCannotPass) {
  const std::vector<WireOp> twoCycles = {
      {WireStep::kWrite, 0x80}, {WireStep::kWaitLow, 0},  {WireStep::kWrite, 0x90},
      {WireStep::kWaitHigh, 0}, {WireStep::kWrite, 0x00}, {WireStep::kWaitLow, 0},
      {WireStep::kWrite, 0x10}, {WireStep::kWaitHigh, 0}, {WireStep::kSample, 0},
  };
  EXPECT_EQ(CycleEncoder::BlockedWait(twoCycles, 1, 8, 0), 3u);  // stuck low: a rise
  EXPECT_EQ(CycleEncoder::BlockedWait(twoCycles, 1, 8, 1), 1u);  // stuck high: a fall
  EXPECT_EQ(CycleEncoder::BlockedWait(twoCycles, 4, 8, 1), 5u);
  // None in the range: the first candidate.
  EXPECT_EQ(CycleEncoder::BlockedWait(twoCycles, 3, 5, 1), 3u);
}

TEST(FtdiWiringTest, StatusBitsThreeToSixComeFromTheInputPins) {
  struct Case {
    const char* name;
    uint8_t pins;
    uint8_t status;
  } cases[] = {
      {"pin 3, CTS#: error, connector pin 15", 0x08, 0x8f},
      {"pin 7, RI#: select, pin 13", 0x80, 0x97},
      {"pin 6, DCD#: data-in, pin 12", 0x40, 0xa7},
      {"pin 5, DSR#, GPIOL1: acknowledge, pin 10", 0x20, 0xc7},
      {"the outputs are not inputs", 0x17, 0x87},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(port::ftdi::StatusFromLowPins(c.pins), c.status);
    // The board's side of the same wires gives the pins back.
    EXPECT_EQ(port::ftdi::LowPinsFromStatus(c.status), c.pins & port::ftdi::kLowInputs);
  }
  // D4 on RXD (pin 1), D5 on TXD, D6 on RTS#, D7 on DTR#; D0-D3 on ACBUS0-3.
  EXPECT_EQ(port::ftdi::LowPinsForData(0x10), 0x02);
  EXPECT_EQ(port::ftdi::LowPinsForData(0x20), 0x01);
  EXPECT_EQ(port::ftdi::LowPinsForData(0x40), 0x04);
  EXPECT_EQ(port::ftdi::LowPinsForData(0x80), 0x10);
  EXPECT_EQ(port::ftdi::LowPinsForData(0xd5), 0x16);
  EXPECT_EQ(port::ftdi::HighPinsForData(0xd5), 0x05);
  EXPECT_EQ(port::ftdi::DataFromLowPins(0x16), 0xd0);
}

}  // namespace
}  // namespace ombrel::test
