// Whole runs of "-d": every verdict line, on the default geometry and a narrow one.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "sim_runner.h"
#include "simulated_board.h"

namespace ombrel::test {
namespace {

const char* const kChainPassed =
    "Testing the shift register\nThere were no errors in the shift register\n\n";
const char* const kDataPassed = "Testing the data lines\nThere were no errors on the data lines\n";
const char* const kAddressPassed =
    "\nTesting the address lines\nThere were no errors on the address lines\n";
const char* const kCellsPassed = "\nTesting every cell\nThere were no errors in the cells\n";

const char* const kReport7C =
    "An Ombrel interface module has been found connected to the parallel port.\n\n"
    "The PnP byte suggests these characteristics for the memory:\n"
    "   Data bit width = 8  Address bit width = 15\n\n"
    "So, the memory size is 32k, and\n"
    "   the memory address range is from 0-7fff (hex)\n\n";

std::string Passed() {
  return std::string(kDataPassed) + kAddressPassed + kCellsPassed;
}

class DiagnosisReportRunTest : public SimulatedBoardTest {
 protected:
  DiagnosisReportRunTest() {
    pnp = "7c";
    logged = false;
  }
  // The output after the geometry report.
  RunResult Run(std::vector<std::string> arguments, const std::string& sramOption = "none") const {
    arguments.push_back("-d");
    RunResult result = RunOn(sramOption, std::move(arguments));
    const size_t steps = result.out.find("Testing the data lines");
    if (steps != std::string::npos) result.out = result.out.substr(steps);
    return result;
  }
  // An SRAM image whose every word starts with all its bits at 1.
  std::string OnesImage(size_t words, char ones) {
    const std::string path = folder.File("ones.bin");
    WriteWholeFile(path, std::string(words, ones));
    return path;
  }
};

TEST_F(DiagnosisReportRunTest, HealthyDefaultModulePassesEveryStep) {
  pnp = "7c";
  const RunResult result = Run({});
  EXPECT_EQ(result.out, Passed());
  EXPECT_EQ(result.status, 0);
  const RunResult whole = RunSim(folder.path(), {"--sim-sram=none", "-d"});
  EXPECT_EQ(whole.out, kReport7C + std::string(kChainPassed) + Passed());
}

// Faults on lines and cells together: each named once, the lines that alias
// left out of the cell test, the faulty data lines masked there.
TEST_F(DiagnosisReportRunTest, DefaultModuleNamesEveryLineAndCell) {
  const RunResult result =
      Run({"--sim-fault=data-short=2:5", "--sim-fault=bit=3:1", "--sim-fault=address=7",
           "--sim-fault=address-short=4:9", "--sim-fault=cell=1403:6:0",
           "--sim-fault=cell=1402:0:1", "--sim-fault=transition=2001:1:down",
           "--sim-fault=coupling=6000:0:6000:7", "--sim-fault=coupling=3000:1:20:0"});
  EXPECT_EQ(result.out,
            "Testing the data lines\n"
            "Data lines 2 and 5 are shorted\n"
            "Data line 3 is stuck at 1\n"
            "\nTesting the address lines\n"
            "Address lines 4 and 9 are shorted\n"
            "Address line 7 is stuck at 0 or 1\n"
            "\nTesting every cell\n"
            "Left out: the words with a 1 on address line 4, 7 or 9, which alias\n"
            "There were 5 faulty words in the SRAM\n"
            "faulty word at address 20  bits:1  bit 0 failed first in step 3 (up: r1,w0) with "
            "background 00\n"
            "faulty word at address 1402  bits:1  bit 0 stuck at 1\n"
            "faulty word at address 1403  bits:40  bit 6 stuck at 0\n"
            "faulty word at address 2001  bits:2  bit 1 cannot fall\n"
            "faulty word at address 6000  bits:80  bit 7 failed first in step 3 (up: r1,w0) with "
            "background 00\n");
  EXPECT_EQ(result.status, 3);
}

// The scan chain comes first: each of its faults named, the memory steps
// after it run as usual, but for a chain too short to hold a frame.
TEST_F(DiagnosisReportRunTest, ScanChainIsTheFirstStepWithItsVerdict) {
  pnp = "24";
  const std::string memoryPassed = std::string("\n") + kDataPassed + kAddressPassed + kCellsPassed;
  const std::string untested = ": its frames do not fit in the shorter shift register\n";
  const std::string memoryUntested = "\nTesting the data lines\nThe data lines cannot be tested" +
                                     untested + "\nTesting the address lines\n" +
                                     "The address lines cannot be tested" + untested +
                                     "\nTesting every cell\nThe cells cannot be tested" + untested;
  struct Case {
    const char* fault;
    std::string verdict;
    std::string memory;
  } cases[] = {
      {"chain-stuck=0", "The shift register's output is stuck at 0\n", memoryPassed},
      {"chain-stuck=1", "The shift register's output is stuck at 1\n", memoryPassed},
      {"chain=1", "The shift register is 1 stage longer than the geometry gives\n", memoryPassed},
      {"chain=40", "The shift register is 40 stages longer than the geometry gives\n",
       memoryPassed},
      {"chain-noise", "The shift register is broken or answers noise\n", memoryPassed},
      {"chain=-3", "The shift register is 3 stages shorter than the geometry gives\n",
       memoryUntested},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    std::vector<std::string> arguments = {"--sim-pnp=" + pnp, "--sim-sram=none",
                                          std::string("--sim-fault=") + c.fault, "-d"};
    const RunResult result = RunSim(folder.path(), arguments);
    const size_t chain = result.out.find("Testing the shift register\n");
    ASSERT_NE(chain, std::string::npos) << result.out;
    EXPECT_EQ(result.out.substr(chain), "Testing the shift register\n" + c.verdict + c.memory);
    EXPECT_EQ(result.status, 3);
  }
}

TEST_F(DiagnosisReportRunTest, DefaultModuleListsTheTenLowestFaultyWords) {
  // Address line 3 stuck at 1: the words at 100 ... reach the cells at 108 ...
  std::vector<std::string> arguments = {"--sim-fault=bit=1:0", "--sim-fault=data-short=2:5",
                                        "--sim-fault=bit=2:1", "--sim-fault=address=3:1",
                                        "--sim-fault=transition=18:0:up"};
  for (const char* cell :
       {"7f08", "108", "109", "10a", "10b", "10c", "10d", "10e", "10f", "208", "209"}) {
    arguments.push_back(std::string("--sim-fault=cell=") + cell + ":0:0");
  }
  // Every word holds ff before the run, so the bit reached at 10 was high once.
  const RunResult result = Run(arguments, OnesImage(32768, '\xff'));
  std::string expected =
      "Testing the data lines\n"
      "Data line 1 is stuck at 0\n"
      "Data line 2 is stuck at 1\n"
      "Data line 5 fails at every address tested\n"
      "\nTesting the address lines\n"
      "Address line 3 is stuck at 0 or 1\n"
      "\nTesting every cell\n"
      "Left out: the words with a 1 on address line 3, which alias\n"
      "There were 12 faulty words in the SRAM\n"
      "faulty word at address 10  bits:1  bit 0 cannot rise\n";
  for (const char* address : {"100", "101", "102", "103", "104", "105", "106", "107", "200"}) {
    expected += std::string("faulty word at address ") + address + "  bits:1  bit 0 stuck at 0\n";
  }
  expected += "and 2 more\n";
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(result.status, 3);
}

// 1-bit words, 4 address lines: one fault a run.
TEST_F(DiagnosisReportRunTest, NarrowModuleNamesEachFault) {
  pnp = "21";
  const std::string noDataLine =
      "\nTesting the address lines\nThe address lines cannot be tested: no data line works\n"
      "\nTesting every cell\nThe cells cannot be tested: no data line works\n";
  const auto addressFault = [](const std::string& verdict, const std::string& leftOut) {
    return std::string(kDataPassed) + "\nTesting the address lines\n" + verdict +
           "\nTesting every cell\nLeft out: the words with a 1 on address line " + leftOut +
           ", which alias\nThere were no errors in the cells\n";
  };
  const auto cellFault = [](const std::string& word) {
    return std::string(kDataPassed) + kAddressPassed +
           "\nTesting every cell\nThere was 1 faulty word in the SRAM\nfaulty word at address " +
           word + "\n";
  };
  struct Case {
    const char* fault;
    std::string out;
  } cases[] = {
      {"", Passed()},
      {"bit=0:1", "Testing the data lines\nData line 0 is stuck at 1\n" + noDataLine},
      {"bit=0:0", "Testing the data lines\nData line 0 is stuck at 0\n" + noDataLine},
      {"address=2", addressFault("Address line 2 is stuck at 0 or 1\n", "2")},
      {"address=1:1", addressFault("Address line 1 is stuck at 0 or 1\n", "1")},
      {"address-short=0:3", addressFault("Address lines 0 and 3 are shorted\n", "0 or 3")},
      {"cell=5:0:1", cellFault("5  bits:1  bit 0 stuck at 1")},
      // At a word the data and address steps use: left to the cell test.
      {"cell=f:0:0", cellFault("f  bits:1  bit 0 stuck at 0")},
      {"cell=4:0:1", cellFault("4  bits:1  bit 0 stuck at 1")},
      // The memory starts at 0: a bit that cannot rise never showed a 1.
      {"transition=6:0:up", cellFault("6  bits:1  bit 0 stuck at 0")},
      {"transition=8:0:down", cellFault("8  bits:1  bit 0 cannot fall")},
      {"coupling=3:0:9:0",
       cellFault("9  bits:1  bit 0 failed first in step 2 (up: r0,w1) with background 0")},
      {"coupling=9:0:3:0",
       cellFault("3  bits:1  bit 0 failed first in step 3 (up: r1,w0) with background 0")},
      {"coupling=2:0:4:0",
       cellFault("4  bits:1  bit 0 failed first in step 2 (up: r0,w1) with background 0")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    std::vector<std::string> arguments;
    if (*c.fault) arguments.push_back(std::string("--sim-fault=") + c.fault);
    const RunResult result = Run(arguments);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.status, *c.fault ? 3 : 0);
  }
  // A bit that held 1 before the run and then could not rise again.
  const RunResult result = Run({"--sim-fault=transition=6:0:up"}, OnesImage(16, '\x01'));
  EXPECT_EQ(result.out, cellFault("6  bits:1  bit 0 cannot rise"));
}

TEST_F(DiagnosisReportRunTest, DefaultModuleWithEveryDataLineFaulty) {
  std::vector<std::string> arguments;
  for (int line = 0; line < 8; ++line) {
    arguments.push_back("--sim-fault=bit=" + std::to_string(line) + ":" + std::to_string(line % 2));
  }
  const RunResult result = Run(arguments);
  std::string expected = "Testing the data lines\n";
  for (int line = 0; line < 8; ++line) {
    expected +=
        "Data line " + std::to_string(line) + " is stuck at " + std::to_string(line % 2) + "\n";
  }
  expected +=
      "\nTesting the address lines\nThe address lines cannot be tested: no data line works\n"
      "\nTesting every cell\nThe cells cannot be tested: no data line works\n";
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(result.status, 3);
}

TEST_F(DiagnosisReportRunTest, ModulesItCannotServeAreRefusedBeforeAnyFrame) {
  struct Case {
    const char* pnp;
    const char* message;  // after the note on a byte that fits no module
  } cases[] = {
      {"fc",
       "ombrel: the PnP byte fc fits no module: its memory would have 2^31 words (31 address "
       "bits)\nombrel: the module reports an address width of 31 bits"},
      {"7d", "ombrel: the module reports words wider than 8 bits"},
      {"78",
       "ombrel: the PnP byte 78 fits no module: its words would have 0 bits (data width code "
       "0)\nombrel: the module reports words of 0 bits, which hold nothing to diagnose"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pnp);
    pnp = c.pnp;
    const RunResult result = Run({"--sim-log=" + folder.File("port.log")});
    EXPECT_EQ(result.out.find("Testing"), std::string::npos);
    EXPECT_EQ(result.err.find(c.message), 0u) << result.err;
    EXPECT_EQ(result.status, 1);
    // Identification only: 19 writes, then nothing.
    EXPECT_EQ(ReadLog(folder.File("port.log")).dataWrites, 19);
  }
}

TEST_F(DiagnosisReportRunTest, RecordsThatCannotBeHadEndTheRunBeforeAnyFrame) {
#if defined(__SANITIZE_ADDRESS__) || defined(OMBREL_UNDER_EMULATOR)
  GTEST_SKIP() << "AddressSanitizer and qemu-user reserve more address space than the limit allows";
#else
  // 2^30 words: the simulated SRAM maps 1 GiB, the records would need more.
  const RunResult result =
      SimProcess(folder.path(),
                 {"--sim-pnp=f4", "--sim-sram=none", "--sim-log=" + folder.File("port.log"), "-d"},
                 {}, uint64_t{1536} << 20)
          .Wait();
  const std::string ending = "(hex)\n\nnot enough memory\n";
  ASSERT_GE(result.out.size(), ending.size()) << result.err;
  EXPECT_EQ(result.out.substr(result.out.size() - ending.size()), ending);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(ReadLog(folder.File("port.log")).dataWrites, 19);
#endif
}

TEST_F(DiagnosisReportRunTest, InterruptRestoresTheDataRegister) {
  // 2^16 words, each port access logged: the cell test runs for seconds.
  SimProcess run(folder.path(), {"--sim-pnp=84", "--sim-sram=none", "--sim-data=f6",
                                 "--sim-log=" + folder.File("port.log"), "-d"});
  ASSERT_TRUE(run.WaitForOutput("every cell")) << "the run ended before the cell test";
  kill(run.pid(), SIGINT);
  const RunResult result = run.Wait();
  EXPECT_EQ(result.status, 128 + SIGINT) << result.err;
  EXPECT_EQ(result.err,
            "ombrel: interrupted by Interrupt; the data register's low nibble is set back, its "
            "other bits are 0; the memory was not restored\n");
  EXPECT_EQ(ReadLog(folder.File("port.log")).lines.back(), "W 378 06");
}

// A probed word that holds no data, with a faulty line: the line is named,
// and only the faulty word, not every word behind the line.
TEST_F(DiagnosisReportRunTest, FaultyProbedWordDoesNotHideALine) {
  struct Case {
    const char* pnp;
    std::vector<std::string> faults;
    std::string out;
  } cases[] = {
      {"79",
       {"--sim-fault=address=3", "--sim-fault=cell=0:0:1"},
       std::string(kDataPassed) + "\nTesting the address lines\nAddress line 3 is stuck at 0 or 1\n"
                                  "\nTesting every cell\n"
                                  "Left out: the words with a 1 on address line 3, which alias\n"
                                  "There was 1 faulty word in the SRAM\n"
                                  "faulty word at address 0  bits:1  bit 0 stuck at 1\n"},
      {"7c",
       {"--sim-fault=data-short=1:2", "--sim-fault=word=5555:0"},
       "Testing the data lines\nData lines 1 and 2 are shorted\n" + std::string(kAddressPassed) +
           "\nTesting every cell\n"
           "There was 1 faulty word in the SRAM\n"
           "faulty word at address 5555  bits:f9  bit 0 stuck at 0, bit 3 stuck at 0, bit 4 stuck "
           "at 0, bit 5 stuck at 0, bit 6 stuck at 0, bit 7 stuck at 0\n"},
      {"7c",
       {"--sim-fault=word=40:33", "--sim-fault=word=7fbf:33"},
       std::string(kDataPassed) +
           "\nTesting the address lines\n"
           "Address line 6 cannot be judged: its probed words hold no data\n"
           "\nTesting every cell\n"
           "Left out: the words with a 1 on address line 6, which could not be judged\n"
           "There was 1 faulty word in the SRAM\n"
           "faulty word at address 7fbf  bits:ff  bit 0 stuck at 1, bit 1 stuck at 1, bit 2 "
           "stuck at 0, bit 3 stuck at 0, bit 4 stuck at 1, bit 5 stuck at 1, bit 6 stuck at 0, "
           "bit 7 stuck at 0\n"},
      {"04",
       {"--sim-fault=cell=0:3:1"},
       "Testing the data lines\nData line 3, or bit 3 of the only word, is stuck at 1\n" +
           std::string(kAddressPassed) + kCellsPassed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults[0]);
    pnp = c.pnp;
    const RunResult result = Run(c.faults);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.err, "");
  }
}

// On two and four words the line steps read most of the memory: where a
// dead word leaves too few to tell a line from its cells, -d says so and
// names no word that neither holds a fault nor reaches a cell that does.
TEST_F(DiagnosisReportRunTest, TheSmallestModulesNameNoHealthyPart) {
  const std::string untold =
      " fails at every word, not alike: too few words to tell the line from its cells\n";
  const std::string unjudged = " cannot be judged: its probed words hold no data\n";
  struct Case {
    const char* name;
    const char* pnp;
    std::vector<std::string> faults;
    std::string out;
  } cases[] = {
      {"a short of two data lines beside a dead word of two",
       "0c",
       {"--sim-fault=data-short=1:7", "--sim-fault=word=1:25"},
       "Testing the data lines\nData line 1" + untold + "Data line 7" + untold +
           "\nTesting the address lines\nAddress line 0" + unjudged +
           "\nTesting every cell\n"
           "Left out: the words with a 1 on address line 0, which could not be judged\n"
           "There were no errors in the cells\n"},
      {"the same beside two dead words of four",
       "14",
       {"--sim-fault=data-short=1:7", "--sim-fault=word=1:25", "--sim-fault=word=2:25"},
       "Testing the data lines\nData line 1" + untold + "Data line 7" + untold +
           "\nTesting the address lines\nAddress line 0" + unjudged + "Address line 1" + unjudged +
           "\nTesting every cell\n"
           "Left out: the words with a 1 on address line 0 or 1, which could not be judged\n"
           "There were no errors in the cells\n"},
      {"a short of the two address lines behind a dead word of four",
       "14",
       {"--sim-fault=word=1:ca", "--sim-fault=address-short=1:0"},
       std::string(kDataPassed) +
           "\nTesting the address lines\nAddress line 1 is stuck at 0 or 1\nAddress line 0" +
           unjudged +
           "\nTesting every cell\n"
           "Left out: the words with a 1 on address line 1, which alias\n"
           "Left out: the words with a 1 on address line 0, which could not be judged\n"
           "There were no errors in the cells\n"},
      // Where the words can tell, the part is named.
      {"a data line stuck on two words",
       "0c",
       {"--sim-fault=bit=3:1"},
       "Testing the data lines\nData line 3 is stuck at 1\n" + std::string(kAddressPassed) +
           kCellsPassed},
      {"a cell of two words",
       "0c",
       {"--sim-fault=cell=1:3:1"},
       std::string(kDataPassed) + kAddressPassed +
           "\nTesting every cell\nThere was 1 faulty word in the SRAM\n"
           "faulty word at address 1  bits:8  bit 3 stuck at 1\n"},
      {"a short of two data lines beside a dead word of four",
       "14",
       {"--sim-fault=data-short=2:5", "--sim-fault=word=2:0"},
       "Testing the data lines\nData lines 2 and 5 are shorted\n"
       "\nTesting the address lines\nAddress line 0" +
           unjudged + "Address line 1" + unjudged +
           "\nTesting every cell\n"
           "Left out: the words with a 1 on address line 0 or 1, which could not be judged\n"
           "There were no errors in the cells\n"},
      {"a short of the two address lines of four words",
       "14",
       {"--sim-fault=address-short=0:1"},
       std::string(kDataPassed) +
           "\nTesting the address lines\nAddress lines 0 and 1 are shorted\n"
           "\nTesting every cell\n"
           "Left out: the words with a 1 on address line 0 or 1, which alias\n"
           "There were no errors in the cells\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pnp = c.pnp;
    const RunResult result = Run(c.faults);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.err, "");
  }
}

// The first look written back: the image as it was, but for the bits that
// stuck cells hold; words that alias reach cells that all read alike.
TEST_F(DiagnosisReportRunTest, MemoryIsGivenBackAsItWasFound) {
  pnp = "64";  // 4096 bytes
  std::string before(4096, '\0');
  for (size_t a = 0; a < before.size(); ++a) {
    before[a] = static_cast<char>(a % 7 == 0 ? 0 : (a * 37 + 11) & 0xFF);
  }
  std::string stuck = before;
  stuck[0x123] = static_cast<char>(stuck[0x123] | 0x10);
  struct Case {
    const char* name;
    std::vector<std::string> faults;
    std::string after;
  } cases[] = {
      {"healthy", {}, before},
      {"address line stuck", {"--sim-fault=address=7"}, before},
      {"stuck cell", {"--sim-fault=cell=123:4:1"}, stuck},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string image = folder.File("sram.bin");
    WriteWholeFile(image, before);
    const RunResult result = Run(c.faults, image);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(ReadWholeFile(image) == c.after) << "the image differs";
  }
}

}  // namespace
}  // namespace ombrel::test
