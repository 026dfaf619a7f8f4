// The diagnostic's steps in-process: on the simulated module with its
// faults, and their frames counted on the scripted port.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diag/address_line_check.h"
#include "diag/cell_fault_log.h"
#include "diag/data_line_check.h"
#include "diag/march_check.h"
#include "diag/march_steps.h"
#include "diag/memory_restore.h"
#include "diag/scan_chain_check.h"
#include "diag/verdict_lines.h"
#include "link/open_port.h"
#include "scripted_port.h"
#include "sim/fault_table.h"
#include "sim/simulated_port.h"

namespace ombrel::test {
namespace {

// A simulated module behind the port, with the faults given.
class SimulatedModuleFixture {
 public:
  SimulatedModuleFixture(uint8_t pnp, const std::vector<std::string>& faults) {
    sim::SimConfig config;
    config.pnpByte = pnp;
    config.sramPath = sim::kSramNone;
    for (const std::string& fault : faults) sim::ParseFault(fault, fault, config.faults);
    link::InstallPortBackend(std::make_unique<sim::SimulatedPort>(config, kBase));
    link::moduleGeometry = link::GeometryFromPnp(pnp);
  }
  ~SimulatedModuleFixture() {
    link::InstallPortBackend(nullptr);
    link::moduleGeometry = {};
  }
};

TEST(LineAndCellChecksTest, DataLineAddressesAndBackgrounds) {
  EXPECT_EQ(diag::DataLineAddresses(0), (std::vector<int32_t>{0}));
  EXPECT_EQ(diag::DataLineAddresses(1), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(diag::DataLineAddresses(0x7FFF), (std::vector<int32_t>{0, 0x2AAA, 0x5555, 0x7FFF}));
  EXPECT_EQ(diag::MarchBackgrounds(1), (std::vector<uint32_t>{0}));
  EXPECT_EQ(diag::MarchBackgrounds(2), (std::vector<uint32_t>{0, 0x1}));
  EXPECT_EQ(diag::MarchBackgrounds(4), (std::vector<uint32_t>{0, 0x5, 0x3}));
  EXPECT_EQ(diag::MarchBackgrounds(8), (std::vector<uint32_t>{0, 0x55, 0x33, 0x0F}));
}

TEST(LineAndCellChecksTest, DataLinesAreBlamedOnlyWhenEveryAddressAgrees) {
  struct Case {
    std::vector<std::string> faults;
    uint32_t faultyLines;
    std::vector<std::string> verdicts;
  } cases[] = {
      {{}, 0, {}},
      {{"bit=3:1"}, 0x08, {"Data line 3 is stuck at 1\n"}},
      {{"bit=0:0", "bit=7:0"},
       0x81,
       {"Data line 0 is stuck at 0\n", "Data line 7 is stuck at 0\n"}},
      {{"data-short=6:1"}, 0x42, {"Data lines 1 and 6 are shorted\n"}},
      // Two shorted lines, one of them stuck as well: the other fits no model.
      {{"data-short=2:5", "bit=2:1"},
       0x24,
       {"Data line 2 is stuck at 1\n", "Data line 5 fails at every address tested\n"}},
      // A cell at one of the addresses is not a line.
      {{"cell=5555:4:1"}, 0, {}},
      {{"transition=0:4:up"}, 0, {}},
      // The same bit faulty at all four is taken for its line.
      {{"cell=0:4:1", "cell=2aaa:4:1", "cell=5555:4:1", "cell=7fff:4:1"},
       0x10,
       {"Data line 4 is stuck at 1\n"}},
      // Address faults do not matter: each pattern is read where it was written.
      {{"address=0", "address-short=3:14"}, 0, {}},
      // A dead word at one address does not hide a line: more addresses.
      {{"data-short=1:2", "word=5555:0"}, 0x06, {"Data lines 1 and 2 are shorted\n"}},
      {{"bit=6:1", "word=0:0", "word=7fff:0"}, 0x40, {"Data line 6 is stuck at 1\n"}},
      {{"data-short=2:5", "bit=2:1", "word=2aaa:0"},
       0x24,
       {"Data line 2 is stuck at 1\n", "Data line 5 fails at most addresses tested\n"}},
      // Half of the four is not a line once the others are seen.
      {{"cell=0:4:1", "cell=7fff:4:1"}, 0, {}},
      {{"cell=0:4:1", "cell=2aaa:4:1", "cell=5555:4:1"}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults.empty() ? "none" : c.faults[0]);
    const SimulatedModuleFixture module(0x7C, c.faults);
    const diag::DataLineFindings findings = diag::CheckDataLines(kBase);
    EXPECT_EQ(findings.faultyLines, c.faultyLines);
    EXPECT_EQ(diag::VerdictLines(findings.records), c.verdicts);
  }
}

TEST(LineAndCellChecksTest, DataLinesLookFurtherOnlyWhenTheFirstAddressesDisagree) {
  EXPECT_EQ(diag::DataLineSecondAddresses(0x7FFF),
            (std::vector<int32_t>{0x0001, 0x00FF, 0x0F0F, 0x3333, 0x4CCC, 0x70F0, 0x7F00, 0x7FFE}));
  EXPECT_EQ(diag::DataLineSecondAddresses(1), std::vector<int32_t>{});
  EXPECT_EQ(diag::DataLineSecondAddresses(3), std::vector<int32_t>{});
  const std::vector<uint32_t> good = diag::DataLinePatterns(4);
  std::vector<uint32_t> stuck = good;
  for (uint32_t& word : stuck) word |= 0x4;  // line 2 at 1
  struct Case {
    const char* name;
    std::vector<std::vector<uint32_t>> readBack;
    bool needed;
  } cases[] = {
      {"all agree, healthy", {good, good, good, good}, false},
      {"all agree, stuck", {stuck, stuck, stuck, stuck}, false},
      {"one of four faulty", {good, stuck, good, good}, false},
      {"two of four faulty", {stuck, good, stuck, good}, true},
      {"three of four faulty", {stuck, stuck, good, stuck}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(diag::DataLinesNeedSecondLook(4, c.readBack), c.needed);
  }
}

// One word: a stuck or faulty line and its cell read alike; a short does not.
TEST(LineAndCellChecksTest, OneWordModuleCannotTellALineFromItsCell) {
  struct Case {
    std::vector<std::string> faults;
    std::vector<std::string> verdicts;
  } cases[] = {
      {{"cell=0:3:1"}, {"Data line 3, or bit 3 of the only word, is stuck at 1\n"}},
      {{"bit=0:0"}, {"Data line 0, or bit 0 of the only word, is stuck at 0\n"}},
      {{"data-short=2:5", "bit=2:1"},
       {"Data line 2, or bit 2 of the only word, is stuck at 1\n",
        "Data line 5, or bit 5 of the only word, fails\n"}},
      {{"data-short=1:6"}, {"Data lines 1 and 6 are shorted\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults[0]);
    const SimulatedModuleFixture module(0x04, c.faults);
    EXPECT_EQ(diag::VerdictLines(diag::CheckDataLines(kBase).records), c.verdicts);
  }
}

// Two lines that carry their OR, which no simulated fault makes.
TEST(LineAndCellChecksTest, DataLinesCarryingTheirOrAreShorted) {
  std::vector<uint32_t> read = diag::DataLinePatterns(4);
  for (uint32_t& word : read) {
    if (word & 0x9) word |= 0x9;  // lines 0 and 3
  }
  const diag::DataLineFindings findings = diag::ExplainDataLines(4, {read, read});
  EXPECT_EQ(findings.faultyLines, 0x9u);
  EXPECT_EQ(diag::VerdictLines(findings.records),
            std::vector<std::string>{"Data lines 0 and 3 are shorted\n"});
  // At one address only: a cell, not a line.
  EXPECT_EQ(diag::ExplainDataLines(4, {read, diag::DataLinePatterns(4)}).faultyLines, 0u);
}

TEST(LineAndCellChecksTest, AddressLinesAreBlamedOnlyWhenWordsAlias) {
  struct Case {
    uint8_t pnp;
    std::vector<std::string> faults;
    uint32_t goodDataLines;
    uint32_t faultyLines;
    std::vector<std::string> verdicts;
    uint32_t unjudgedLines = 0;
  } cases[] = {
      {0x7C, {}, 0xFF, 0, {}},
      {0x7C, {"address=14"}, 0xFF, 0x4000, {"Address line 14 is stuck at 0 or 1\n"}},
      {0x7C, {"address=0:1"}, 0xFF, 0x0001, {"Address line 0 is stuck at 0 or 1\n"}},
      {0x7C,
       {"address=2", "address=5:1"},
       0xFF,
       0x0024,
       {"Address line 2 is stuck at 0 or 1\n", "Address line 5 is stuck at 0 or 1\n"}},
      {0x7C, {"address-short=9:4"}, 0xFF, 0x0210, {"Address lines 4 and 9 are shorted\n"}},
      {0x7C,
       {"address-short=1:2", "address=8"},
       0xFF,
       0x0106,
       {"Address lines 1 and 2 are shorted\n", "Address line 8 is stuck at 0 or 1\n"}},
      // Only the good data lines are compared.
      {0x7C,
       {"address=3", "bit=0:1", "bit=1:0"},
       0xFC,
       0x0008,
       {"Address line 3 is stuck at 0 or 1\n"}},
      // A faulty bit at a probed word spoils only its own line of the alias.
      {0x7C, {"address=6", "cell=40:0:1"}, 0xFF, 0x0040, {"Address line 6 is stuck at 0 or 1\n"}},
      // On 1-bit words a faulty cell at 2^k or 0 reads like a marker for
      // one polarity only, or in one direction only: no line is blamed.
      {0x21, {"cell=4:0:1"}, 0x1, 0, {}},
      {0x21, {"cell=0:0:0"}, 0x1, 0, {}},
      {0x21, {"transition=8:0:up"}, 0x1, 0, {}},
      {0x21, {"coupling=1:0:8:0"}, 0x1, 0, {}},
      {0x21, {"coupling=8:0:0:0", "coupling=0:0:8:0"}, 0x1, 0, {}},
      {0x21, {"address=3"}, 0x1, 0x8, {"Address line 3 is stuck at 0 or 1\n"}},
      // No data line to compare on: nothing found, and the step says it was not tested.
      {0x21, {"bit=0:1"}, 0x0, 0, {}},
      // A probed word that holds no data hides its line: the mirror images
      // (every address line at 1) judge it.
      {0x79, {"address=3", "cell=0:0:1"}, 0x1, 0x0008, {"Address line 3 is stuck at 0 or 1\n"}},
      {0x7C, {"address=7", "word=0:5a"}, 0xFF, 0x0080, {"Address line 7 is stuck at 0 or 1\n"}},
      {0x7C, {"address=4:1", "word=0:0"}, 0xFF, 0x0010, {"Address line 4 is stuck at 0 or 1\n"}},
      {0x7C, {"address=9", "word=200:ff"}, 0xFF, 0x0200, {"Address line 9 is stuck at 0 or 1\n"}},
      {0x7C,
       {"address-short=2:6", "word=0:0"},
       0xFF,
       0x0044,
       {"Address lines 2 and 6 are shorted\n"}},
      {0x7C, {"word=0:0"}, 0xFF, 0, {}},
      {0x7C,
       {"word=40:33", "word=7fbf:33"},
       0xFF,
       0,
       {"Address line 6 cannot be judged: its probed words hold no data\n"},
       0x0040},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults.empty() ? "none" : c.faults[0]);
    const SimulatedModuleFixture module(c.pnp, c.faults);
    const diag::AddressLineFindings findings = diag::CheckAddressLines(c.goodDataLines, kBase);
    EXPECT_EQ(findings.faultyLines, c.faultyLines);
    EXPECT_EQ(findings.unjudgedLines, c.unjudgedLines);
    EXPECT_EQ(diag::VerdictLines(findings.records), c.verdicts);
  }
}

// Aliasing that no simulated fault makes: lines that carry their OR.
TEST(LineAndCellChecksTest, AliasesWithoutWordZeroAreOrShortsOrNamedAsAddresses) {
  // Indices: 0 is address 0, k + 1 is 2^k; four address lines.
  const auto matrix = [](std::vector<std::pair<int, int>> pairs) {
    diag::AliasMatrix aliased(5, std::vector<bool>(5, false));
    for (const auto& [i, j] : pairs) aliased[i][j] = aliased[j][i] = true;
    return aliased;
  };
  const auto never = [](int, int) { return false; };
  diag::AddressLineFindings findings = diag::ExplainAliases(matrix({{2, 4}}), 4, never);
  EXPECT_EQ(findings.faultyLines, 0xAu);
  EXPECT_EQ(diag::VerdictLines(findings.records),
            std::vector<std::string>{"Address lines 1 and 3 are shorted\n"});
  // Three lines that all alias: one pair, and the rest named by address.
  findings = diag::ExplainAliases(matrix({{1, 2}, {1, 3}, {2, 3}}), 4, never);
  EXPECT_EQ(findings.faultyLines, 0x7u);
  EXPECT_EQ(diag::VerdictLines(findings.records),
            (std::vector<std::string>{"Address lines 0 and 1 are shorted\n",
                                      "Addresses 1 and 4 reach the same word\n",
                                      "Addresses 2 and 4 reach the same word\n"}));
}

// One word line a fault, from the history of its reads.
TEST(LineAndCellChecksTest, CellTestTellsWhatEachBitShows) {
  struct Case {
    std::string fault;
    std::string line;
  } cases[] = {
      {"cell=9:2:0", "faulty word at address 9  bits:4  bit 2 stuck at 0\n"},
      {"cell=9:2:1", "faulty word at address 9  bits:4  bit 2 stuck at 1\n"},
      {"word=9:f0",
       "faulty word at address 9  bits:ff  bit 0 stuck at 0, bit 1 stuck at 0, "
       "bit 2 stuck at 0, bit 3 stuck at 0, bit 4 stuck at 1, bit 5 stuck at 1, "
       "bit 6 stuck at 1, bit 7 stuck at 1\n"},
      // The memory starts at 0: the bit never held a 1.
      {"transition=9:2:up", "faulty word at address 9  bits:4  bit 2 stuck at 0\n"},
      {"transition=9:2:down", "faulty word at address 9  bits:4  bit 2 cannot fall\n"},
      {"coupling=3:1:9:2",
       "faulty word at address 9  bits:4  bit 2 failed first in step 2 (up: r0,w1) with "
       "background 00\n"},
      {"coupling=c:1:9:2",
       "faulty word at address 9  bits:4  bit 2 failed first in step 3 (up: r1,w0) with "
       "background 00\n"},
      // Inside the word, a rise of bit 1 flips bit 2: every background whose
      // write raises bit 1 shows it at once.
      {"coupling=9:1:9:2",
       "faulty word at address 9  bits:4  bit 2 failed first in step 3 (up: r1,w0) with "
       "background 00\n"},
      // A rise of bit 1 forces bit 5 to 1: only a write that raises bit 1
      // while it writes 0 to bit 5 shows it, and of the backgrounds only 0f
      // tells bits 1 and 5 apart.
      {"coupling-to=9:1:up:9:5:1",
       "faulty word at address 9  bits:20  bit 5 failed first in step 9 (up: r0) with "
       "background 0f\n"},
      // Bits 0 and 1 differ in 55 alone: its complement raises bit 1 while
      // it writes 0 to bit 0.
      {"coupling-to=9:1:up:9:0:1",
       "faulty word at address 9  bits:1  bit 0 failed first in step 11 (up: r1) with "
       "background 55\n"},
      // Bits 3 and 6 too: 55 lowers bit 3 while it writes 1 to bit 6.
      {"coupling-to=9:3:down:9:6:0",
       "faulty word at address 9  bits:40  bit 6 failed first in step 9 (up: r0) with "
       "background 55\n"},
      // A rise forcing a 0 where every bit rises: the solid background shows it.
      {"coupling-to=9:1:up:9:0:0",
       "faulty word at address 9  bits:1  bit 0 failed first in step 3 (up: r1,w0) with "
       "background 00\n"},
      // Between words, the march on the solid background: an aggressor above
      // the victim pushes it after its write in step 2, one below in step 5.
      {"coupling-to=c:1:up:9:2:0",
       "faulty word at address 9  bits:4  bit 2 failed first in step 3 (up: r1,w0) with "
       "background 00\n"},
      {"coupling-to=3:1:down:9:2:1",
       "faulty word at address 9  bits:4  bit 2 failed first in step 6 (any: r0) with "
       "background 00\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    const SimulatedModuleFixture module(0x24, {c.fault});
    diag::CellFaultLog log(16, 8, 0xFF);
    diag::LookAtEveryWord(log, kBase);
    diag::RunMarch(log, 0, kBase);
    EXPECT_EQ(log.faultyWords(), 1);
    EXPECT_EQ(log.WordLines(), std::vector<std::string>{c.line});
  }
}

// The chain's verdict from what came back for a pseudo-random pattern sent,
// its echo due 12 bit cycles later.
TEST(LineAndCellChecksTest, ChainVerdictTellsWhatTheEchoShows) {
  constexpr int kOffset = 12;
  const auto echo = [](const std::function<uint8_t(const std::vector<uint8_t>&, int)>& answer) {
    diag::ChainEcho made;
    uint32_t state = 7;
    for (int i = 0; i < diag::kChainTestBits; ++i) {
      state = state * 1103515245u + 12345u;
      made.sent.push_back(static_cast<uint8_t>((state >> 16) & 1));
    }
    for (int i = 0; i < diag::kChainTestBits; ++i) made.received.push_back(answer(made.sent, i));
    return made;
  };
  const auto delayed = [](int offset) {
    return [offset](const std::vector<uint8_t>& sent, int i) -> uint8_t {
      return i >= offset ? sent[static_cast<size_t>(i - offset)] : 1;
    };
  };
  const auto kind = [&](const diag::ChainEcho& made) {
    const std::optional<results::LineVerdict> verdict = diag::ExplainChain(made, kOffset);
    return verdict ? diag::VerdictLine(*verdict) : std::string("passed\n");
  };
  EXPECT_EQ(kind(echo(delayed(kOffset))), "passed\n");
  EXPECT_EQ(kind(echo([](const std::vector<uint8_t>&, int) -> uint8_t { return 0; })),
            "The shift register's output is stuck at 0\n");
  // What the chain held before the test comes out first.
  EXPECT_EQ(kind(echo([](const std::vector<uint8_t>&, int i) -> uint8_t { return i < 5 ? 0 : 1; })),
            "The shift register's output is stuck at 1\n");
  EXPECT_EQ(kind(echo(delayed(kOffset + 1))),
            "The shift register is 1 stage longer than the geometry gives\n");
  EXPECT_EQ(kind(echo(delayed(kOffset + diag::kLongestExtraStages))),
            "The shift register is 256 stages longer than the geometry gives\n");
  EXPECT_EQ(kind(echo(delayed(0))),
            "The shift register is 12 stages shorter than the geometry gives\n");
  // Past the longest chain tried, and a chain that inverts: neither fits.
  EXPECT_EQ(kind(echo(delayed(kOffset + diag::kLongestExtraStages + 1))),
            "The shift register is broken or answers noise\n");
  EXPECT_EQ(kind(echo([&](const std::vector<uint8_t>& sent, int i) -> uint8_t {
              return i >= kOffset ? sent[static_cast<size_t>(i - kOffset)] ^ 1 : 0;
            })),
            "The shift register is broken or answers noise\n");
  // One bit lost in a hundred thousand is not a chain of another length,
  // nor is it passed near the end, where the other lengths are not compared.
  for (int lost : {5000, diag::kChainTestBits - 100}) {
    SCOPED_TRACE(lost);
    EXPECT_EQ(kind(echo([&](const std::vector<uint8_t>& sent, int i) -> uint8_t {
                const uint8_t bit = delayed(kOffset)(sent, i);
                return i == lost ? bit ^ 1 : bit;
              })),
              "The shift register is broken or answers noise\n");
  }
}

TEST(LineAndCellChecksTest, CellTestKeepsTheTenLowestFaultyWords) {
  diag::CellFaultLog log(64, 8, 0xFF);
  // Descending, as steps 4 and 5 meet them: each new one is lower.
  for (int64_t address = 40; address >= 20; address -= 2) {
    log.NoteFailure(address, diag::ReadNumber(0, 4), 0x01);
  }
  log.NoteFailure(20, diag::ReadNumber(0, 5), 0x01);  // again: still one word
  const std::vector<std::string> lines = log.WordLines();
  EXPECT_EQ(log.faultyWords(), 11);
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines.front().substr(0, 28), "faulty word at address 14  b");
  EXPECT_EQ(lines[9].substr(0, 28), "faulty word at address 26  b");
  EXPECT_EQ(lines.back(), "and 1 more\n");
}

// Bit cycles: identification aside, the first look, March C- on background
// 0 and five next-word runs for each other background, for 8-bit words and
// 4 address lines (16 words).
TEST(LineAndCellChecksTest, CellTestSendsTheFewestBitCycles) {
  const ScriptedPortTest scripted;
  ScriptedPortTest::SetGeometry(8, 4);
  const int readAt = 1 + 4 + 7, writeAt = 8 + 1 + 4, readNext = 8, writeNext = 8, clear = 1;
  diag::CellFaultLog log(16, 8, 0xFF);
  diag::LookAtEveryWord(log, kBase);
  EXPECT_EQ(scripted.port->cycles, readAt + 15 * readNext);
  scripted.port->cycles = 0;
  diag::RunMarch(log, 0, kBase);
  const int readThenWrite = 4 * 16 * (readAt + writeAt);
  const int readRun = readAt + 15 * readNext, writeRun = writeAt + 15 * writeNext;
  const int insideWords = 3 * writeRun + 2 * readRun;
  EXPECT_EQ(scripted.port->cycles,
            (writeAt + 15 * clear + readThenWrite + readRun) + 3 * insideWords);
  // Address line 2 left out: words 0-3 and 8-11, two runs in each of the other steps.
  scripted.port->cycles = 0;
  diag::RunMarch(log, 0x4, kBase);
  const int halfReads = 2 * readAt + 6 * readNext, halfWrites = 2 * writeAt + 6 * writeNext;
  EXPECT_EQ(scripted.port->cycles,
            (2 * writeAt + 6 * clear + 4 * 8 * (readAt + writeAt) + halfReads) +
                3 * (3 * halfWrites + 2 * halfReads));
}

// The words given back: one frame with an address, then next-word runs,
// clear frames for the zeros.
TEST(LineAndCellChecksTest, WordsGivenBackWithTheFewestBitCycles) {
  const int writeAt = 8 + 1 + 4, writeNext = 8, clear = 1;
  struct Case {
    const char* name;
    std::vector<uint32_t> words;
    int cycles;
  } cases[] = {
      {"one word", {0x5A}, writeAt},
      {"zeros", std::vector<uint32_t>(16, 0), writeAt + 15 * clear},
      {"mixed runs",
       {0, 0, 7, 9, 0, 0, 0, 1},
       writeAt + clear + 2 * writeNext + 3 * clear + writeNext},
      {"none", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScriptedPortTest scripted;
    ScriptedPortTest::SetGeometry(8, 4);
    diag::WriteWordsBack(
        static_cast<int64_t>(c.words.size()),
        [&](int64_t a) { return c.words[static_cast<size_t>(a)]; }, kBase);
    EXPECT_EQ(scripted.port->cycles, c.cycles);
  }
}

}  // namespace
}  // namespace ombrel::test
