// Whole runs of ombrel-sim through the GPIO backend on an emulated chip:
// every command prints, returns and leaves in the SRAM what it does on the
// parallel port, with one ioctl for each access the port would make.
#include <gtest/gtest.h>

#include <csignal>

#include "sim_runner.h"

namespace ombrel::test {
namespace {

// The default header lines, then the same with D0-D3, then lines given by
// name in another order of the chip's.
const char* const kWirings[] = {
    "--sim-gpio",
    "--sim-gpio=17,27,22,23,24,25,5,6,12,13,16,26",
    "--sim-gpio=GPIO4,GPIO5,GPIO6,GPIO7,GPIO0,GPIO1,GPIO2,GPIO3",
};

struct CommandCase {
  const char* name;
  std::vector<std::string> simOptions;
  std::vector<std::string> command;
  size_t words;
  const char* outputFile;
};

struct RunLeft {
  RunResult result;
  std::string sram;
  std::string file;
  LogCounts log;
};

RunLeft RunIn(const CommandCase& c, const std::vector<std::string>& wiring) {
  ScratchFolder folder;
  WriteWholeFile(folder.File("sram.bin"), SramPattern(c.words));
  WriteWholeFile(folder.File("allbytes.bin"), SramPattern(256).substr(0, 200));
  std::vector<std::string> arguments = wiring;
  arguments.push_back("--sim-sram=" + folder.File("sram.bin"));
  arguments.push_back("--sim-log=" + folder.File("port.log"));
  arguments.insert(arguments.end(), c.simOptions.begin(), c.simOptions.end());
  arguments.insert(arguments.end(), c.command.begin(), c.command.end());
  RunLeft left;
  left.result = RunSim(folder.path(), arguments);
  left.sram = ReadWholeFile(folder.File("sram.bin"));
  left.log = ReadLog(folder.File("port.log"));
  if (c.outputFile != nullptr) left.file = ReadWholeFile(folder.File(c.outputFile));
  return left;
}

std::vector<std::string> WritesOf(const LogCounts& log) {
  std::vector<std::string> writes;
  for (const std::string& line : log.lines) {
    if (line[0] == 'W') writes.push_back(line);
  }
  return writes;
}

TEST(GpioRunTest, EveryCommandDoesThroughGpioLinesWhatItDoesOnThePort) {
  const CommandCase cases[] = {
      {"-o", {"--sim-outputs=2"}, {"-o"}, 32768, nullptr},
      {"-c", {}, {"-c"}, 32768, nullptr},
      {"-r word", {}, {"-r", "10"}, 32768, nullptr},
      {"-r the whole memory into a file", {}, {"-r", "0-7fff", "-image.bin"}, 32768, "image.bin"},
      {"-w word", {}, {"-w", "10", "a5"}, 32768, nullptr},
      {"-w file", {}, {"-w", "40-107", "-allbytes.bin"}, 32768, nullptr},
      {"-t", {"--sim-pnp=24"}, {"-t"}, 16, nullptr},
      {"-t finding faults", {"--sim-pnp=24", "--sim-fault=bit=2:1"}, {"-t"}, 16, nullptr},
      {"-s", {"--sim-pnp=24"}, {"-s"}, 16, nullptr},
      {"-d finding faults", {"--sim-pnp=24", "--sim-fault=address=2:1"}, {"-d"}, 16, nullptr},
      {"a slow module", {"--sim-fault=ack-delay=3"}, {"-r", "0-3f"}, 32768, nullptr},
      {"nibble", {"--sim-data=f6"}, {"-w", "7", "3c"}, 32768, nullptr},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RunLeft plain = RunIn(c, {});
    for (const char* wiring : kWirings) {
      SCOPED_TRACE(wiring);
      const RunLeft through = RunIn(c, {wiring});
      EXPECT_EQ(through.result.out, plain.result.out);
      EXPECT_EQ(through.result.status, plain.result.status) << through.result.err;
      EXPECT_EQ(through.result.err, plain.result.err);
      EXPECT_TRUE(through.sram == plain.sram) << "the SRAM differs";
      EXPECT_TRUE(through.file == plain.file) << "the image file differs";
      // One set for each data write, after the request's first levels
      // where they changed a line, and one get for each status read.
      std::vector<std::string> writes = WritesOf(through.log);
      const std::vector<std::string> plainWrites = WritesOf(plain.log);
      if (writes.size() == plainWrites.size() + 1) {
        EXPECT_EQ(writes.front().substr(0, 7), "W 378 0");
        writes.erase(writes.begin());
      }
      EXPECT_EQ(writes, plainWrites);
      EXPECT_EQ(through.log.statusReads, plain.log.statusReads);
    }
  }
}

// A module that stops answering part-way: the same output and status, the
// message naming the chip, and the data lines set back to the nibble.
TEST(GpioRunTest, ModuleThatStopsAnsweringEndsTheRunNamingTheChip) {
  ScratchFolder folder;
  const std::vector<std::string> command = {"--sim-sram=none", "--sim-data=09",
                                            "--sim-fault=hang-after=300", "-r", "0-ff"};
  const RunResult plain = RunSim(folder.path(), command);
  std::vector<std::string> arguments = {kWirings[1]};
  arguments.insert(arguments.end(), command.begin(), command.end());
  const RunResult through = RunSim(folder.path(), arguments);
  EXPECT_EQ(through.out, plain.out);
  EXPECT_EQ(through.status, 1);
  EXPECT_EQ(through.err,
            "ombrel: the module does not answer on /dev/gpiochip0 (GPIO, gpiochip0 "
            "[pinctrl-bcm2711]) while reading a word at its address (frame 14 of the run, address "
            "c): the "
            "acknowledge line (status bit 6, pin 10) stayed at 1 for "
            "more than 1000 ms; check that the board is powered, the cable is connected and the "
            "design with the module is loaded into the Xilinx device\n");
}

TEST(GpioRunTest, InterruptSetsTheDataLinesBack) {
  for (const char* wiring : kWirings) {
    SCOPED_TRACE(wiring);
    ScratchFolder folder;
    SimProcess run(folder.path(), {wiring, "--sim-sram=none", "--sim-data=f6",
                                   "--sim-log=" + folder.File("port.log"), "-t"});
    ASSERT_TRUE(run.WaitUntil([&] { return !run.OutSoFar().empty(); })) << run.Wait().err;
    kill(run.pid(), SIGINT);
    const RunResult result = run.Wait();
    EXPECT_EQ(result.status, 130) << result.err;
    EXPECT_EQ(result.err,
              "ombrel: interrupted by Interrupt; the data register's low nibble is set back, its "
              "other bits are 0\n");
    const std::vector<std::string> writes = WritesOf(ReadLog(folder.File("port.log")));
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back(), "W 378 06");
  }
}

TEST(GpioRunTest, GpioOptionsAreRefusedWhereTheyCannotBe) {
  ScratchFolder folder;
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {{"--sim-gpio=17,27", "-o"},
       "ombrel: bad simulator option --sim-gpio=17,27: expected 8 or 12 line offsets or names "
       "joined by commas, as in --port=gpio:CHIP:LINES\n"},
      {{"--sim-gpio", "--sim-adapter=ft232h", "-o"},
       "ombrel: --sim-gpio and --sim-adapter each stand in for the parallel port: give one\n"},
      {{"--port=gpio", "-o"},
       "ombrel: ombrel-sim emulates a GPIO chip with --sim-gpio[=LINES], not --port=gpio\n"},
      {{"--sim-gpio=1,2,3,4,5,6,7,99", "-o"},
       "ombrel: gpiochip0 [pinctrl-bcm2711] has 58 lines (0-57): no line 99 for output bit 1 "
       "(status bit 4)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    std::vector<std::string> arguments = {"--sim-sram=none"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const RunResult result = RunSim(folder.path(), arguments);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
  }
}

}  // namespace
}  // namespace ombrel::test
