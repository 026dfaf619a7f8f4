// Whole runs of ombrel-sim on a port chosen with --port: the traffic goes to
// that base, device names and malformed ports are refused, OMBREL_PORT is
// not read, and runs on one simulated board take turns.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "sim_runner.h"

namespace ombrel::test {
namespace {

class PortChoiceRunTest : public testing::Test {
 protected:
  RunResult Run(const std::string& log, std::vector<std::string> arguments,
                const std::map<std::string, std::string>& environment = {}) {
    arguments.insert(arguments.begin(), {"--sim-pnp=24", "--sim-sram=" + folder.File("sram.bin"),
                                         "--sim-log=" + folder.File(log)});
    return RunSim(folder.path(), arguments, environment);
  }
  bool Touched(const std::string& log) const { return FileExists(folder.File(log)); }

  ScratchFolder folder;
};

// The log of a run on 0x378 with every address moved to 0x278.
std::vector<std::string> MovedTo278(std::vector<std::string> lines) {
  for (std::string& line : lines) {
    if (line.rfind("W 378 ", 0) == 0) line.replace(2, 3, "278");
    if (line.rfind("R 378 ", 0) == 0) line.replace(2, 3, "278");
    if (line.rfind("R 379 ", 0) == 0) line.replace(2, 3, "279");
  }
  return lines;
}

TEST_F(PortChoiceRunTest, EveryAccessGoesToTheChosenBase) {
  const std::vector<std::vector<std::string>> commands = {
      {"-r", "5"}, {"-w", "5", "a5"}, {"-r", "3-6"}, {"-c"}, {"-o"}, {"-t"}, {"-s"}};
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0] + (command.size() > 1 ? " " + command[1] : ""));
    const RunResult atDefault = Run("default.log", command);
    std::vector<std::string> chosen = command;
    chosen.insert(chosen.begin(), "--port=0x278");
    const RunResult at278 = Run("278.log", chosen);
    EXPECT_EQ(at278.out, atDefault.out);
    EXPECT_EQ(at278.err, atDefault.err);
    EXPECT_EQ(at278.status, atDefault.status);
    const LogCounts log = ReadLog(folder.File("278.log"));
    EXPECT_EQ(log.lines, MovedTo278(ReadLog(folder.File("default.log")).lines));
    for (const std::string& line : log.lines) {
      ASSERT_TRUE(line.rfind("W 278 ", 0) == 0 || line.rfind("R 278 ", 0) == 0 ||
                  line.rfind("R 279 ", 0) == 0)
          << line;
    }
  }
}

TEST_F(PortChoiceRunTest, IdentificationStartsAndEndsAtTheChosenBase) {
  // Identification starts with the read of the preserved nibble and a
  // clock value written with the clock bit low.
  const RunResult read = Run("read.log", {"--port=0x278", "-r", "5"});
  EXPECT_EQ(read.out, "Address 5 - 0\n");
  const std::vector<std::string> lines = ReadLog(folder.File("read.log")).lines;
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "R 278 00");
  EXPECT_EQ(lines[1], "W 278 00");
  EXPECT_EQ(lines.back(), "W 278 00");  // the data register restored at 0x278
  const RunResult atD010 = Run("d010.log", {"--port=0xd010", "-o"});
  EXPECT_EQ(atD010.out, "The bits are 0\n");
  EXPECT_EQ(ReadLog(folder.File("d010.log")).lines, std::vector<std::string>{"R d011 87"});
}

TEST_F(PortChoiceRunTest, OptionsThatTouchNoPortStillTouchNone) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string err = "";
  } cases[] = {
      {{"--port=0x278", "-v"}, 0},
      {{"--port=0x278", "-h"}, 0},
      {{"--port=0x278", "--help"}, 0},
      {{"--port=0x278"}, 0},
      {{"--port=0x278", kUnknownOption},
       2,
       "ombrel: unknown option '" + std::string(kUnknownOption) + "'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const RunResult result = Run("port.log", c.arguments);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    EXPECT_FALSE(Touched("port.log"));
  }
  const RunResult usage = Run("port.log", {"--port=0x278", "-h"});
  EXPECT_EQ(usage.out, kUsageText);
}

TEST_F(PortChoiceRunTest, DevicesAndMalformedPortsAreRefusedBeforeAnyAccess) {
  const std::string forms =
      "PORT is a ppdev device (/dev/parport1), its name (parport1), an I/O base in "
      "hexadecimal from 0x1 to 0xfffe (0x278), ftdi for an FTDI USB adapter (ftdi, "
      "ftdi:SERIAL), or gpio for a GPIO chip's lines (gpio, gpio:CHIP, gpio:CHIP:LINES)\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {{"--port=/dev/parport1", "-o"},
       "ombrel: ombrel-sim simulates a port at an I/O base, not a device such as /dev/parport1: "
       "give --port=0xBASE, as in --port=0x278\n"},
      {{"--port=parport0", "-v"},
       "ombrel: ombrel-sim simulates a port at an I/O base, not a device such as /dev/parport0: "
       "give --port=0xBASE, as in --port=0x278\n"},
      {{"--port=", "-o"}, "ombrel: --port=: not a parallel port; " + forms},
      {{"--port=0x", "-o"}, "ombrel: --port=0x: not a parallel port; " + forms},
      {{"--port=0x10000", "-o"}, "ombrel: --port=0x10000: not a parallel port; " + forms},
      {{"--port=lpt", "-v"}, "ombrel: --port=lpt: not a parallel port; " + forms},
      {{"--port", "ftdi", "-o"},
       "ombrel: --port takes its value after '=': write --port=ftdi; " + forms},
      {{"--port=0x278", "--port=0x378", "-o"},
       "ombrel: --port is given twice (--port=0x278, then --port=0x378); give it once\n"},
      {{"--port=0x278", "--sim-outputs=1", "-o"},
       "ombrel: --sim-outputs=1 comes after --port: the --sim- options come first\n"},
      {{"--format=ihex", "--sim-log=x.log", "-r", "0-f", "-x.hex"},
       "ombrel: --sim-log=x.log comes after --format: the --sim- options come first\n"},
      {{"--verify", "--sim-outputs=1", "-o"},
       "ombrel: --sim-outputs=1 comes after --verify: the --sim- options come first\n"},
      {{"-r", "0-f", "--sim-log=x.log"},
       "ombrel: --sim-log=x.log comes after -r: the --sim- options come first\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    const RunResult result = Run("port.log", c.arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    EXPECT_FALSE(Touched("port.log"));
  }
}

TEST_F(PortChoiceRunTest, SimulatorDoesNotReadOmbrelPort) {
  for (const char* value : {"0x278", "parport1", "lpt"}) {
    SCOPED_TRACE(value);
    const RunResult result = Run("port.log", {"-o"}, {{"OMBREL_PORT", value}});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "The bits are 0\n");
    EXPECT_EQ(ReadLog(folder.File("port.log")).lines, std::vector<std::string>{"R 379 87"});
  }
}

TEST_F(PortChoiceRunTest, RunThatWaitsForTheBoardSaysSo) {
  const std::string image = folder.File("sram.bin");
  ASSERT_EQ(Run("first.log", {"-r", "5"}).status, 0);  // creates the image
  const int held = open(image.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_TRUE(LockLikeARun(held));
  SimProcess waiting(folder.path(),
                     {"--sim-pnp=24", "--sim-sram=" + image, "--port=0x278", "-r", "5"});
  // The notice comes after a second of waiting; the run must still wait then.
  EXPECT_TRUE(waiting.WaitForError("ombrel: waiting for another run on the simulated board\n"));
  EXPECT_FALSE(waiting.Finished());
  close(held);
  const RunResult result = waiting.Wait();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "Address 5 - 0\n");
  EXPECT_EQ(result.err, "ombrel: waiting for another run on the simulated board\n");
}

}  // namespace
}  // namespace ombrel::test
