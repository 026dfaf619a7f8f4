// Whole runs of ombrel-sim for the probe, the note on PnP bytes that fit no
// module, and the commands that take no argument.
#include <gtest/gtest.h>

#include "sim_runner.h"
#include "simulated_board.h"

namespace ombrel::test {
namespace {

// Runs on a module with PnP byte `pnp`, the port accesses logged.
class ProbeRunTest : public SimulatedBoardTest {
 protected:
  ProbeRunTest() { sram = "none"; }
};

std::string Report(int dataWidth, int addressWidth, const std::string& size,
                   const std::string& last) {
  return "An Ombrel interface module has been found connected to the parallel port.\n\n"
         "The PnP byte suggests these characteristics for the memory:\n"
         "   Data bit width = " +
         std::to_string(dataWidth) + "  Address bit width = " + std::to_string(addressWidth) +
         "\n\nSo, the memory size is " + size + "k, and\n" +
         "   the memory address range is from 0-" + last + " (hex)\n\n";
}

const std::string kStuckAt0 =
    "ombrel: the PnP byte 00 fits no module: the data-in line (status bit 5, pin 12) may be "
    "stuck at 0\n";

TEST_F(ProbeRunTest, ProbePrintsWhatTheTestsPrintFirstAndSendsNoFrame) {
  const RunResult probe = Run({"-p"});
  EXPECT_EQ(probe.out, Report(8, 8, "0", "ff"));
  EXPECT_EQ(probe.err, "");
  EXPECT_EQ(probe.status, 0);
  // Identification alone: one data read, 9 bit cycles with two polls each
  // and 8 samples, 19 writes, the last one the preserved nibble.
  const LogCounts log = ReadLog(LogPath());
  EXPECT_EQ(log.dataReads, 1);
  EXPECT_EQ(log.dataWrites, 19);
  EXPECT_EQ(log.statusReads, 9 * 2 + 8);
  EXPECT_EQ(log.lines.size(), 46u);
  EXPECT_EQ(log.lines.back(), "W 378 00");

  const RunResult test = Run({"-t"});
  EXPECT_EQ(test.out.substr(0, probe.out.size()), probe.out);
  EXPECT_EQ(test.out.substr(probe.out.size(), 26), "Testing the shift register");
}

TEST_F(ProbeRunTest, ProbeOfAModuleThatDoesNotAnswer) {
  const RunResult result = Run({"--sim-fault=no-answer", "-p"});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "ombrel: the module does not answer on 0x378 (simulated) while identifying the module "
            "(frame 1 of the run): the acknowledge line "
            "(status bit 6, pin 10) stayed at 0 for more than 1000 ms; check that the board is "
            "powered, the cable is connected and the design with the module is loaded into the "
            "Xilinx device\n");
  EXPECT_EQ(result.status, 1);
}

TEST_F(ProbeRunTest, ProbeReportsAndNotesEveryKindOfByte) {
  struct Case {
    const char* pnp;
    std::string out;
    std::string err;
  } cases[] = {
      {"7c", Report(8, 15, "32", "7fff"), ""},
      {"8c", Report(8, 17, "128", "1ffff"), ""},
      {"7d", Report(16, 15, "32", "7fff"), ""},  // wider words: a module, if one -r refuses
      {"00", Report(0, 0, "0", "0"), kStuckAt0},
      {"ff", Report(64, 31, "2097152", "7fffffff"),
       "ombrel: the PnP byte ff fits no module: the data-in line (status bit 5, pin 12) may be "
       "stuck at 1\n"},
      {"78", Report(0, 15, "32", "7fff"),
       "ombrel: the PnP byte 78 fits no module: its words would have 0 bits (data width code "
       "0)\n"},
      {"fc", Report(8, 31, "2097152", "7fffffff"),
       "ombrel: the PnP byte fc fits no module: its memory would have 2^31 words (31 address "
       "bits)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pnp);
    pnp = c.pnp;
    const RunResult result = Run({"-p"});
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 0);
  }
}

// Standard output stays what it was; the note comes on standard error,
// before any message of the command itself.
TEST_F(ProbeRunTest, NoteComesWithEveryCommandThatIdentifies) {
  pnp = "00";
  struct Case {
    std::vector<std::string> arguments;
    std::string out;  // empty: the tests' long output, not compared here
  } cases[] = {
      {{"-c"}, "Clearing memory:  writing zeros from 0-0 (hex)\n"},
      {{"-r", "0"}, "Address 0 - 0\n"},
      {{"-w", "0", "5"}, "Writing 5 to address 0\n"},
      {{"-m", "-one.bin"},
       "Comparing the memory with file one.bin, starting at address zero\nVerified 1 word\n"},
      {{"-t"}, ""},
      {{"-d"}, ""},
  };
  WriteWholeFile(folder.File("one.bin"), std::string(1, '\0'));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    const RunResult result = Run(c.arguments);
    if (!c.out.empty()) {
      EXPECT_EQ(result.out, c.out);
    }
    EXPECT_EQ(result.err.substr(0, kStuckAt0.size()), kStuckAt0);
  }
  for (const char* quiet : {"-o", "-v", "-h"}) {
    SCOPED_TRACE(quiet);
    EXPECT_EQ(Run({quiet}).err, "");
  }
}

TEST_F(ProbeRunTest, CommandsRefuseArgumentsTheyDoNotTakeBeforeTouchingThePort) {
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {{"-t", "80-8f"}, "ombrel: -t takes no argument, but was given '80-8f'\n"},
      {{"-s", "x"}, "ombrel: -s takes no argument, but was given 'x'\n"},
      {{"-d", "-out.bin"}, "ombrel: -d takes no argument, but was given '-out.bin'\n"},
      {{"-p", "7c"}, "ombrel: -p takes no argument, but was given '7c'\n"},
      {{"-t", "a", "b"}, "ombrel: -t takes no argument, but was given 'a'\n"},
      {{"-c", "10"}, "ombrel: -c takes a RANGE, as in -c 80-8f, or nothing; '10' is not a range\n"},
      {{"-c", "0-f", "5"},
       "ombrel: -c takes a RANGE, as in -c 80-8f, or nothing; it was given more than one "
       "argument\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
    const RunResult result = Run(c.arguments);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 2);
    EXPECT_FALSE(FileExists(LogPath()));  // the port was never opened
  }
}

}  // namespace
}  // namespace ombrel::test
