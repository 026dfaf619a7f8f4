// Whole runs of ombrel-sim through the front end: options, usage, version, output check.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "sim_runner.h"
#include "simulated_board.h"

namespace ombrel::test {
namespace {

const char* const kVersion =
    "Version 1.3 - for use with a Korvane board and a PnP Ombrel module in the Xilinx\n";

const char* const kReport7C =
    "An Ombrel interface module has been found connected to the parallel port.\n\n"
    "The PnP byte suggests these characteristics for the memory:\n"
    "   Data bit width = 8  Address bit width = 15\n\n"
    "So, the memory size is 32k, and\n"
    "   the memory address range is from 0-7fff (hex)\n\n";

// The default module, no SRAM image.
class FrontEndRunTest : public SimulatedBoardTest {
 protected:
  FrontEndRunTest() {
    pnp = "";
    sram = "none";
  }
};

TEST_F(FrontEndRunTest, UsageTextWithoutTouchingThePort) {
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
    int status;
    std::string err = "";
  } cases[] = {
      {{}, kUsageText, 0},
      {{"-h"}, kUsageText, 0},
      {{"--help"}, kUsageText, 0},
      {{"--help", "-t"}, kUsageText, 0},
      {{"-i"}, std::string("Input control not implemented yet\n") + kUsageText, 2},
      {{"-T"}, kUsageText, 2, "ombrel: unknown option '-T'\n"},
      {{"-tx"}, kUsageText, 2, "ombrel: unknown option '-tx'\n"},
      {{"--t"}, kUsageText, 2, "ombrel: unknown option '--t'\n"},
      {{"--Help"}, kUsageText, 2, "ombrel: unknown option '--Help'\n"},
      {{"-help"}, kUsageText, 2, "ombrel: unknown option '-help'\n"},
      {{"t"}, kUsageText, 2, "ombrel: unknown option 't'\n"},
      {{""}, kUsageText, 2, "ombrel: unknown option ''\n"},
      {{"-v"}, kVersion, 0},
      {{"-v", "-t"}, kVersion, 0},
      {{"--version"}, kVersion, 0},
      {{"--version", "-t"}, kVersion, 0},
      {{"--Version"}, kUsageText, 2, "ombrel: unknown option '--Version'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments[0]);
    const RunResult result = Run(c.arguments);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
    EXPECT_FALSE(PortTouched());
  }
}

TEST_F(FrontEndRunTest, OutputCheckReadsTheStatusRegisterOnce) {
  for (int bits = 0; bits < 4; ++bits) {
    SCOPED_TRACE(bits);
    const RunResult result = Run({"--sim-outputs=" + std::to_string(bits), "-o"});
    EXPECT_EQ(result.out, "The bits are " + std::to_string(bits) + "\n");
    EXPECT_EQ(result.status, 0);
    const LogCounts log = ReadLog(LogPath());
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.statusReads, 1);
  }
}

TEST_F(FrontEndRunTest, IdentificationIsSilentBeforeTransferCommands) {
  const RunResult result = Run({"--sim-pnp=24", "-r", "3"});
  EXPECT_EQ(result.out, "Address 3 - 0\n");
  EXPECT_EQ(result.status, 0);
}

TEST_F(FrontEndRunTest, TestsOpenWithTheGeometryReport) {
  for (const char* option : {"-t", "-s"}) {
    SCOPED_TRACE(option);
    const RunResult result = Run({option});
    EXPECT_EQ(result.out.rfind(kReport7C, 0), 0u) << result.out;
    EXPECT_EQ(result.out.substr(std::string(kReport7C).size()),
              "Testing the shift register\nThere were no errors in the shift register\n"
              "\nTesting the memory\nThere were no errors in the SRAM\n");
    EXPECT_EQ(result.status, 0);
  }
}

TEST_F(FrontEndRunTest, SimulatorOptions) {
  const RunResult help = RunSim(folder.path(), {"--sim-help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--sim-fault=SPEC"), std::string::npos);
  for (const char* bad : {"--sim-pnp=zz", "--sim-pnp=100", "--sim-bogus=1", "--sim-fault=melt",
                          "--sim-outputs=4", "--sim-log", "--sim-fault=bit=9:1"}) {
    SCOPED_TRACE(bad);
    const RunResult result = RunSim(folder.path(), {bad, "--sim-log=" + LogPath(), "-o"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(bad), std::string::npos) << result.err;
    EXPECT_FALSE(PortTouched());
  }
}

TEST_F(FrontEndRunTest, SilentModuleEndsTheRunWithinTheBound) {
  // The acknowledge line stays where the data register's clock bit left it.
  struct Case {
    const char* data;
    const char* stayedAt;
  } cases[] = {{"--sim-data=0b", "stayed at 0"}, {"--sim-data=1b", "stayed at 1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    const std::vector<std::string> arguments = {"--sim-fault=no-answer", c.data, "-c"};
    const auto start = std::chrono::steady_clock::now();
    const RunResult result = Run(arguments);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("ombrel: the module does not answer on 0x378 (simulated) while "
                              "identifying the module (frame 1 of the run): "),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(c.stayedAt), std::string::npos) << result.err;
    EXPECT_GE(elapsed, std::chrono::milliseconds(1000));
    const LogCounts log = ReadLog(LogPath());
    EXPECT_EQ(log.lines.back(), "W 378 0b");
  }
}

// In a run of memory frames the message names the frame's address: the
// random-access frame's own, each next-word frame after it one further.
// The same on the parallel port and an adapter that sends frame by frame;
// each run waits out the bound, so all are started together.
TEST_F(FrontEndRunTest, SilentModuleIsNamedWithTheAddressOfTheFrame) {
  const char* const check =
      "; check that the board is powered, the cable is connected and the design with the module "
      "is loaded into the Xilinx device";
  const struct Case {
    std::vector<std::string> command;
    std::string doing;
    std::string after;  // what follows the check
  } cases[] = {
      {{"-r", "0-ff", "-stopped.bin"},
       "reading the next word (frame 36 of the run, address 22)",
       ""},
      {{"-w", "10-4f", "5a"},
       "writing the next word (frame 36 of the run, address 32)",
       "; the memory was partly written, at least through address 31"},
      {{"-c", "20-3ff"}, "clearing the next word (frame 270 of the run, address 12c)", ""},
  };
  const struct Port {
    const char* option;  // "": the simulated parallel port
    const char* described;
    const char* level;
  } ports[] = {
      {"", "0x378 (simulated)", "stayed at 1 for more than 1000 ms"},
      {"--sim-adapter=ft232r", "FT232R OMBSIM01 (emulated)", "did not reach 0"},
  };
  std::vector<std::unique_ptr<ScratchFolder>> folders;
  std::vector<std::unique_ptr<SimProcess>> runs;
  for (const Case& c : cases) {
    for (const Port& port : ports) {
      folders.push_back(std::make_unique<ScratchFolder>());
      std::vector<std::string> arguments = {"--sim-sram=none", "--sim-fault=hang-after=300"};
      if (*port.option != '\0') arguments.push_back(port.option);
      arguments.insert(arguments.end(), c.command.begin(), c.command.end());
      runs.push_back(std::make_unique<SimProcess>(folders.back()->path(), arguments));
    }
  }
  size_t next = 0;
  for (const Case& c : cases) {
    for (const Port& port : ports) {
      SCOPED_TRACE(c.doing + " on " + port.described);
      const RunResult result = runs[next++]->Wait();
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, std::string("ombrel: the module does not answer on ") + port.described +
                                " while " + c.doing +
                                ": the acknowledge line (status bit 6, pin 10) " + port.level +
                                check + c.after + "\n");
    }
  }
}

TEST_F(FrontEndRunTest, SlowAcknowledgeIsWaitedFor) {
  const RunResult result = Run({"--sim-fault=ack-delay=5", "--sim-pnp=24", "-r", "3"});
  EXPECT_EQ(result.out, "Address 3 - 0\n");
  EXPECT_EQ(result.status, 0);
}

}  // namespace
}  // namespace ombrel::test
