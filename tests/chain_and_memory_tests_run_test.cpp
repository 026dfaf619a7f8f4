// Whole runs of "-t" and "-s": the scan chain test and the memory tests.
#include <gtest/gtest.h>

#include <cstdio>

#include "diag/pattern_generator.h"
#include "sim_runner.h"
#include "simulated_board.h"

namespace ombrel::test {
namespace {

const char* const kChainPassed =
    "Testing the shift register\nThere were no errors in the shift register\n";
const char* const kMemoryPassed = "\nTesting the memory\nThere were no errors in the SRAM\n";

// The first memory patterns of a run, after the chain test's 100000 draws.
std::vector<int> RunPatterns(size_t count) {
  diag::ResetPatternGenerator();
  for (int i = 0; i < 100000; ++i) diag::NextPattern();
  std::vector<int> patterns;
  for (size_t i = 0; i < count; ++i) patterns.push_back(diag::NextPattern() & 0xFF);
  diag::ResetPatternGenerator();
  return patterns;
}

std::vector<int> ChainBits() {
  diag::ResetPatternGenerator();
  std::vector<int> bits;
  for (int i = 0; i < 100000; ++i) bits.push_back(diag::NextPattern() & 1);
  diag::ResetPatternGenerator();
  return bits;
}

// The dump for a chain whose received bit i + offset is received(i).
template <typename Received>
std::string Dump(Received received) {
  const std::vector<int> sent = ChainBits();
  std::string dump = "There were errors in the shift register\nHere is a dump:\n";
  char cell[8];
  for (int row = 0; row < 7; ++row) {
    dump += "in  ";
    for (int k = 0; k < 10; ++k) {
      std::snprintf(cell, sizeof cell, "%3x ", sent[10 * row + k]);
      dump += cell;
    }
    dump += "\nout ";
    for (int k = 0; k < 10; ++k) {
      std::snprintf(cell, sizeof cell, "%3x ", received(sent, 10 * row + k));
      dump += cell;
    }
    dump += "\n";
  }
  return dump;
}

class ChainAndMemoryTestsRunTest : public SimulatedBoardTest {
 protected:
  // Output after the geometry report.
  RunResult Run(std::vector<std::string> arguments) const {
    RunResult result = SimulatedBoardTest::Run(std::move(arguments));
    const size_t tests = result.out.find("Testing the shift register");
    if (tests != std::string::npos) result.out = result.out.substr(tests);
    return result;
  }
};

TEST_F(ChainAndMemoryTestsRunTest, HealthyModuleLeavesThePatternsInTheSram) {
  for (const char* option : {"-t", "-s"}) {
    SCOPED_TRACE(option);
    const RunResult result = Run({option});
    EXPECT_EQ(result.out, std::string(kChainPassed) + kMemoryPassed);
    EXPECT_EQ(result.status, 0);
    const std::string image = ReadWholeFile(Sram());
    const std::vector<int> patterns = RunPatterns(256);
    ASSERT_EQ(image.size(), 256u);
    for (size_t a = 0; a < 256; ++a) ASSERT_EQ(static_cast<uint8_t>(image[a]), patterns[a]) << a;
    EXPECT_EQ(ReadLog(LogPath()).notes, 0);
  }
  EXPECT_EQ(RunPatterns(10),
            (std::vector<int>{0x8a, 0x98, 0x9d, 0x30, 0xfc, 0xba, 0x10, 0x91, 0xf1, 0xd8}));
}

TEST_F(ChainAndMemoryTestsRunTest, FaultyChainsDumpSentAboveReceived) {
  struct Case {
    const char* fault;
    std::string dump;
  } cases[] = {
      {"--sim-fault=chain-stuck=0", Dump([](const std::vector<int>&, int) { return 0; })},
      {"--sim-fault=chain-stuck=1", Dump([](const std::vector<int>&, int) { return 1; })},
      // One stage more: every bit comes back a cycle late.
      {"--sim-fault=chain=1",
       Dump([](const std::vector<int>& sent, int i) { return i == 0 ? 0 : sent[i - 1]; })},
      {"--sim-fault=chain=-1",
       Dump([](const std::vector<int>& sent, int i) { return sent[i + 1]; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    const RunResult result = Run({c.fault, "-t"});
    EXPECT_EQ(result.out, "Testing the shift register\n" + c.dump + kMemoryPassed);
    EXPECT_EQ(result.status, 3);
  }
}

TEST_F(ChainAndMemoryTestsRunTest, BadWordsAreReportedInAddressOrder) {
  const std::vector<int> patterns = RunPatterns(256);
  // Three bad words: all listed.
  RunResult result =
      Run({"--sim-fault=word=c3:00", "--sim-fault=word=5:ff", "--sim-fault=word=80:01", "-s"});
  char lines[512];
  std::snprintf(lines, sizeof lines,
                "There were 3 errors in the SRAM\nThe first 10 where :\n"
                "error at address 5  wrote:%x  read back:ff\n"
                "error at address 80  wrote:%x  read back:1\n"
                "error at address c3  wrote:%x  read back:0\n",
                patterns[5], patterns[0x80], patterns[0xc3]);
  EXPECT_EQ(result.out, std::string(kChainPassed) + "\nTesting the memory\n" + lines);
  EXPECT_EQ(result.status, 3);

  // Twelve bad words: the count and the ten lowest.
  std::vector<std::string> arguments;
  for (int a = 0; a < 12; ++a) {
    arguments.push_back("--sim-fault=word=" + std::to_string(20 + a) + ":" +
                        std::to_string(patterns[20 + a] == 0x55 ? 0x66 : 0x55));
  }
  arguments.push_back("-t");
  result = Run(arguments);
  EXPECT_NE(result.out.find("There were 12 errors in the SRAM\nThe first 10 where :\n"),
            std::string::npos);
  EXPECT_NE(result.out.find("error at address 29  wrote:"), std::string::npos);
  EXPECT_EQ(result.out.find("error at address 30  wrote:"), std::string::npos);
  EXPECT_EQ(result.status, 3);
}

TEST_F(ChainAndMemoryTestsRunTest, StuckDataBitAndAliasedAddressLine) {
  const std::vector<int> patterns = RunPatterns(256);
  int stuckErrors = 0;
  for (int pattern : patterns) stuckErrors += (pattern & 0x08) == 0;
  RunResult result = Run({"--sim-fault=bit=3:1", "-t"});
  EXPECT_NE(result.out.find("There were " + std::to_string(stuckErrors) + " errors in the SRAM"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.status, 3);

  // Address line 7 at 0: words 80-ff land on 00-7f, and both halves read
  // the later writes.
  int aliasErrors = 0;
  for (int a = 0; a < 128; ++a) aliasErrors += patterns[a] != patterns[a + 128];
  result = Run({"--sim-fault=address=7", "-s"});
  EXPECT_NE(result.out.find("There were " + std::to_string(aliasErrors) + " errors in the SRAM"),
            std::string::npos)
      << result.out;
}

TEST_F(ChainAndMemoryTestsRunTest, OneWordMemorySendsOneWriteAndOneRead) {
  pnp = "04";
  for (const char* option : {"-t", "-s"}) {
    SCOPED_TRACE(option);
    const RunResult result = Run({option});
    EXPECT_EQ(result.out, std::string(kChainPassed) + kMemoryPassed);
    const LogCounts log = ReadLog(LogPath());
    // Identification, the chain, WriteWordAt(0) of 8 + 1 + 1 cycles and
    // ReadWordAt(0) of 1 + 1 + 7.
    EXPECT_EQ(log.dataWrites, 19 + (2 * 100000 + 1) + (10 * 2 + 1) + (9 * 2 + 1));
  }
}

TEST_F(ChainAndMemoryTestsRunTest, BitCyclesOfEachTestMatchTheFrameTables) {
  pnp = "24";  // 8-bit words, 4 address bits, 16 words
  const int identification = 19;
  const int chain = 2 * 100000 + 1;
  const int writeAt = 2 * (8 + 1 + 4) + 1, writeNext = 2 * 8 + 1;
  const int readAt = 2 * (1 + 4 + 7) + 1, readNext = 2 * 8 + 1;
  Run({"-t"});
  LogCounts log = ReadLog(LogPath());
  EXPECT_EQ(log.dataWrites,
            identification + chain + writeAt + 15 * writeNext + readAt + 15 * readNext);
  // Every cycle two status reads, plus the samples: 8 per identification
  // and per read frame, one per chain bit.
  EXPECT_EQ(log.statusReads,
            (9 * 2 + 8) + 3 * 100000 + 2 * (13 + 15 * 8) + 2 * (12 + 15 * 8) + 16 * 8);
  EXPECT_EQ(log.dataReads, 1 + 1 + 32);
  Run({"-s"});
  log = ReadLog(LogPath());
  EXPECT_EQ(log.dataWrites, identification + chain + 16 * writeAt + 16 * readAt);
  EXPECT_EQ(log.notes, 0);
}

TEST_F(ChainAndMemoryTestsRunTest, NarrowWordsCompareTheirLowBits) {
  pnp = "3b";  // 4-bit words, 7 address bits
  RunResult result = Run({"-t"});
  EXPECT_EQ(result.out, std::string(kChainPassed) + kMemoryPassed);
  EXPECT_EQ(result.status, 0);
  const std::vector<int> patterns = RunPatterns(2);
  result = Run({"--sim-fault=word=1:0", "-t"});
  char line[96];
  std::snprintf(line, sizeof line, "error at address 1  wrote:%x  read back:0\n",
                patterns[1] & 0xF);
  ASSERT_NE(patterns[1] & 0xF, 0);  // 0x98: the stuck word differs in its low bits
  EXPECT_NE(result.out.find("There were 1 errors in the SRAM\nThe first 10 where :\n"),
            std::string::npos);
  EXPECT_NE(result.out.find(line), std::string::npos) << result.out;
}

// The frames get the whole pattern: with 0-bit words each WriteNextWord's
// execute clock carries the pattern's bit 0 (0x9d at address 2 sends c0).
TEST_F(ChainAndMemoryTestsRunTest, ZeroBitWordsSendBitZeroOfEachPattern) {
  pnp = "10";  // 0-bit words, 2 address bits
  const RunResult result = Run({"--sim-sram=none", "-t"});
  EXPECT_EQ(result.out, std::string(kChainPassed) + kMemoryPassed);
  std::string writes;
  for (const std::string& line : ReadLog(LogPath()).lines) {
    if (line.starts_with("W 378 ")) writes += line.substr(6) + " ";
  }
  // WriteWordAt(0, 8a): direction bit, address bits 0 and 1; then
  // WriteNextWord of 98, 9d and 30, each clock followed by its clock edge.
  EXPECT_NE(writes.find("80 90 00 10 40 50 00 40 50 00 c0 d0 00 40 50 00 "), std::string::npos)
      << writes.substr(writes.size() - 200);
}

// A refused memory test fails the command (1), unless the chain test before
// it found errors: then those are the result (3). The refusal is said either way.
TEST_F(ChainAndMemoryTestsRunTest, UnsupportedModuleRunsTheChainTestThenRefusesTheMemoryTest) {
  struct Case {
    const char* name;
    const char* pnp;
    std::vector<std::string> arguments;
    const char* chainReport;
    const char* refusal;
    int status;
  } cases[] = {
      // 8-bit words, 31 address bits: chain offset 39.
      {"chain passes",
       "fc",
       {"--sim-sram=none", "-t"},
       kChainPassed,
       "ombrel: the module reports an address width of 31",
       1},
      // A data-in line stuck at 1 reads as PnP byte ff: 64-bit words, offset 95.
      {"chain fails, -s",
       "7c",
       {"--sim-sram=none", "--sim-fault=data-in=1", "-s"},
       "There were errors in the shift register",
       "wider than 8 bits",
       3},
      {"chain fails, -t",
       "7c",
       {"--sim-sram=none", "--sim-fault=data-in=1", "-t"},
       "There were errors in the shift register",
       "wider than 8 bits",
       3},
      {"chain stuck on 16-bit words",
       "7d",
       {"--sim-sram=none", "--sim-fault=chain-stuck=0", "-t"},
       "There were errors in the shift register",
       "wider than 8 bits",
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pnp = c.pnp;
    const RunResult result = Run(c.arguments);
    EXPECT_NE(result.out.find(c.chainReport), std::string::npos) << result.out;
    EXPECT_EQ(result.out.substr(result.out.size() - 20), "\nTesting the memory\n");
    EXPECT_NE(result.err.find(c.refusal), std::string::npos) << result.err;
    // The refusal ends standard error; before it only the note on a PnP
    // byte that fits no module (fc, ff).
    EXPECT_EQ(result.err.find('\n', result.err.find(c.refusal)), result.err.size() - 1)
        << result.err;
    EXPECT_EQ(result.status, c.status);
  }
}

TEST_F(ChainAndMemoryTestsRunTest, LargeModuleNeedsNoMemoryBeyondItsSram) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#else
  // 2^30 words: the simulated SRAM maps 1 GiB and the limit leaves half a GiB
  // beside it, where one byte of patterns per word would need another GiB.
  // The module stops answering early in the write phase, which ends the run.
  const RunResult result =
      SimProcess(folder.path(),
                 {"--sim-pnp=f4", "--sim-sram=none", "--sim-fault=hang-after=300000", "-t"}, {},
                 uint64_t{1536} << 20)
          .Wait();
  const std::string ending = std::string(kChainPassed) + "\nTesting the memory\n";
  ASSERT_GE(result.out.size(), ending.size()) << result.err;
  EXPECT_EQ(result.out.substr(result.out.size() - ending.size()), ending);
  EXPECT_NE(result.err.find("ombrel: the module does not answer"), std::string::npos) << result.err;
  EXPECT_EQ(result.status, 1);
#endif
}

}  // namespace
}  // namespace ombrel::test
