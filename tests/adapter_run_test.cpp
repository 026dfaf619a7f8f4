// Whole runs of ombrel-sim through an emulated FTDI adapter: every command
// prints, returns and leaves in the SRAM what it does on the parallel port,
// with the same writes on the board's lines.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <regex>
#include <thread>

#include "sim_runner.h"

namespace ombrel::test {
namespace {

const char* const kAdapters[] = {"ft232h", "ft2232h", "ft232r"};

struct CommandCase {
  const char* name;
  std::vector<std::string> simOptions;  // besides the SRAM and the log
  std::vector<std::string> command;
  size_t words;            // of the module, for the image
  const char* outputFile;  // a file the command writes, or nullptr
};

// What one run left: its output, status, SRAM, the board's writes, a file.
struct RunLeft {
  RunResult result;
  std::string sram;
  std::vector<std::string> writes;
  std::string file;
};

std::vector<std::string> WritesOf(const LogCounts& log) {
  std::vector<std::string> writes;
  for (const std::string& line : log.lines) {
    if (line[0] == 'W') writes.push_back(line);
  }
  return writes;
}

// The adapter gives the chip back at the run's end: the flags high with the
// clock low, the clock risen with them (an identification request), then,
// on the H chips, D0-D3 at the UART's levels of ACBUS0-3 where they differ.
// The writes before those are the run's.
std::vector<std::string> BeforeTheGiveBack(std::vector<std::string> writes,
                                           const std::string& adapter) {
  if (adapter != "ft232r" && writes.size() >= 3) {
    const std::string uart = adapter == "ft232h" ? "W 378 fc" : "W 378 fe";
    if (writes.back() == uart && writes[writes.size() - 2] != uart) writes.pop_back();
  }
  EXPECT_GE(writes.size(), 2u);
  if (writes.size() < 2) return writes;
  const std::string flags = writes[writes.size() - 2];
  EXPECT_EQ(flags.substr(0, 7), "W 378 e") << flags;
  EXPECT_EQ(writes.back(), "W 378 f" + flags.substr(7));
  writes.resize(writes.size() - 2);
  return writes;
}

// An FT232R has no separate writes: each byte it clocks out sets the lines,
// so two writes of one value in a row are one change on the board, and a
// first write of the levels the lines had before the run is none.
std::vector<std::string> AsLevelChanges(const std::vector<std::string>& writes,
                                        const std::vector<std::string>& simOptions) {
  std::string last = "W 378 00";
  for (const std::string& option : simOptions) {
    if (option.rfind("--sim-data=", 0) == 0) last = "W 378 " + option.substr(11);
  }
  std::vector<std::string> changes;
  for (const std::string& write : writes) {
    if (write != last) changes.push_back(write);
    last = write;
  }
  return changes;
}

// A run started in a folder of its own; Finish waits for it and collects
// what it left. Runs started together wait out their bounds together.
class StartedRun {
 public:
  StartedRun(const CommandCase& c, const std::vector<std::string>& adapterOptions)
      : outputFile_(c.outputFile) {
    WriteWholeFile(folder_.File("sram.bin"), SramPattern(c.words));
    WriteWholeFile(folder_.File("allbytes.bin"), SramPattern(256).substr(0, 200));
    std::vector<std::string> arguments = adapterOptions;
    arguments.push_back("--sim-sram=" + folder_.File("sram.bin"));
    arguments.push_back("--sim-log=" + folder_.File("port.log"));
    arguments.insert(arguments.end(), c.simOptions.begin(), c.simOptions.end());
    arguments.insert(arguments.end(), c.command.begin(), c.command.end());
    process_ = std::make_unique<SimProcess>(folder_.path(), arguments);
  }

  RunLeft Finish() {
    RunLeft left;
    left.result = process_->Wait();
    left.sram = ReadWholeFile(folder_.File("sram.bin"));
    left.writes = WritesOf(ReadLog(folder_.File("port.log")));
    if (outputFile_ != nullptr) left.file = ReadWholeFile(folder_.File(outputFile_));
    return left;
  }

 private:
  const char* outputFile_;
  ScratchFolder folder_;
  std::unique_ptr<SimProcess> process_;
};

// A case on the parallel port and through each adapter, the four runs
// started at once: first the port's, then the adapters' in kAdapters' order.
std::vector<RunLeft> RunOnEveryPort(const CommandCase& c) {
  std::vector<std::unique_ptr<StartedRun>> started;
  started.push_back(std::make_unique<StartedRun>(c, std::vector<std::string>{}));
  for (const char* adapter : kAdapters) {
    started.push_back(std::make_unique<StartedRun>(
        c, std::vector<std::string>{std::string("--sim-adapter=") + adapter}));
  }
  std::vector<RunLeft> left;
  for (const auto& run : started) left.push_back(run->Finish());
  return left;
}

// Every command, with the faults that change how the module answers.
std::vector<CommandCase> CommandCases() {
  return {
      {"-o", {"--sim-outputs=2"}, {"-o"}, 32768, nullptr},
      {"-c", {}, {"-c"}, 32768, nullptr},
      {"-r word", {}, {"-r", "10"}, 32768, nullptr},
      {"-r range", {}, {"-r", "5-25"}, 32768, nullptr},
      {"-r the whole memory into a file", {}, {"-r", "0-7fff", "-image.bin"}, 32768, "image.bin"},
      {"-w word", {}, {"-w", "10", "a5"}, 32768, nullptr},
      {"-w fill", {}, {"-w", "80-8f", "5a"}, 32768, nullptr},
      {"-w file", {}, {"-w", "40-107", "-allbytes.bin"}, 32768, nullptr},
      {"-t", {"--sim-pnp=24"}, {"-t"}, 16, nullptr},
      {"-t finding faults", {"--sim-pnp=24", "--sim-fault=bit=2:1"}, {"-t"}, 16, nullptr},
      {"-s", {"--sim-pnp=24"}, {"-s"}, 16, nullptr},
      {"-d", {"--sim-pnp=24"}, {"-d"}, 16, nullptr},
      {"-d finding faults", {"--sim-pnp=24", "--sim-fault=address=2:1"}, {"-d"}, 16, nullptr},
      {"a slow module", {"--sim-fault=ack-delay=3"}, {"-r", "0-3f"}, 32768, nullptr},
      {"a module slower than the probe",
       {"--sim-fault=ack-delay=40"},
       {"-w", "0-3f", "c3"},
       32768,
       nullptr},
      {"nibble kept", {"--sim-data=f6"}, {"-w", "7", "3c"}, 32768, nullptr},
  };
}

// What each command leaves through every adapter, against the parallel port.
void ExpectTheSameThroughEveryAdapter(const std::vector<CommandCase>& cases) {
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<RunLeft> runs = RunOnEveryPort(c);
    const RunLeft& plain = runs[0];
    ASSERT_EQ(plain.result.status == 0 || plain.result.status == 3, true) << plain.result.err;
    for (size_t k = 0; k < std::size(kAdapters); ++k) {
      const char* adapter = kAdapters[k];
      SCOPED_TRACE(adapter);
      const RunLeft& through = runs[k + 1];
      EXPECT_EQ(through.result.out, plain.result.out);
      EXPECT_EQ(through.result.status, plain.result.status) << through.result.err;
      EXPECT_EQ(through.result.err, plain.result.err);
      EXPECT_TRUE(through.sram == plain.sram) << "the SRAM differs";
      EXPECT_TRUE(through.file == plain.file) << "the image file differs";
      const std::vector<std::string> run = BeforeTheGiveBack(through.writes, adapter);
      if (std::string(adapter) == "ft232r") {
        EXPECT_EQ(run, AsLevelChanges(plain.writes, c.simOptions));
      } else {
        EXPECT_EQ(run, plain.writes);
      }
    }
  }
}

TEST(AdapterRunTest, EveryCommandDoesThroughTheAdapterWhatItDoesOnThePort) {
  ExpectTheSameThroughEveryAdapter(CommandCases());
}

// A module late by microseconds of the board's time (a port access takes
// one, a USB transfer a frame): through every chip the same as on the port.
void ExpectTheSameWithAModuleLateBy(const std::string& delay) {
  std::vector<CommandCase> cases;
  for (CommandCase c : CommandCases()) {
    if (!c.simOptions.empty() && c.simOptions[0].rfind("--sim-fault=ack-delay", 0) == 0) continue;
    // The longest runs at the shortest delays only: a slow module's whole
    // memory, or its memory tests and diagnosis at 500 us, take seconds on
    // the parallel port alone.
    const bool whole = c.outputFile != nullptr;
    const bool tests = c.command[0] == "-s" || c.command[0] == "-d" || c.command[0] == "-t";
    if ((whole && delay != "0us") || (tests && delay == "500us")) continue;
    c.simOptions.push_back("--sim-fault=ack-delay=" + delay);
    cases.push_back(c);
  }
  ExpectTheSameThroughEveryAdapter(cases);
}

TEST(AdapterRunTest, ModuleLateBy0usDoesTheSameThroughEveryAdapter) {
  ExpectTheSameWithAModuleLateBy("0us");
}
TEST(AdapterRunTest, ModuleLateBy5usDoesTheSameThroughEveryAdapter) {
  ExpectTheSameWithAModuleLateBy("5us");
}
TEST(AdapterRunTest, ModuleLateBy50usDoesTheSameThroughEveryAdapter) {
  ExpectTheSameWithAModuleLateBy("50us");
}
TEST(AdapterRunTest, ModuleLateBy500usDoesTheSameThroughEveryAdapter) {
  ExpectTheSameWithAModuleLateBy("500us");
}
// A module that stops answering part-way: the same output and status, the
// message naming the adapter, and the data register set back to its nibble.
TEST(AdapterRunTest, ModuleThatStopsAnsweringMidFrameEndsTheRunNamingTheAdapter) {
  const CommandCase cases[] = {
      {"-r into a file",
       {"--sim-fault=hang-after=300"},
       {"-r", "0-ff", "-old.bin"},
       32768,
       "old.bin"},
      {"-c", {"--sim-fault=no-answer"}, {"-c"}, 32768, nullptr},
      {"-r to the console", {"--sim-fault=hang-after=3000"}, {"-r", "0-ff"}, 32768, nullptr},
      {"-s", {"--sim-pnp=34", "--sim-fault=hang-after=1500"}, {"-s"}, 64, nullptr},
      {"-w fill",
       {"--sim-fault=hang-after=500", "--sim-data=09"},
       {"-w", "0-ff", "77"},
       32768,
       nullptr},
  };
  // Every run waits out its module's one-second bound: all are started
  // together, so that the bounds pass at once.
  std::vector<std::vector<std::unique_ptr<StartedRun>>> started;
  for (const CommandCase& c : cases) {
    std::vector<std::unique_ptr<StartedRun>>& runs = started.emplace_back();
    runs.push_back(std::make_unique<StartedRun>(c, std::vector<std::string>{}));
    for (const char* adapter : kAdapters) {
      runs.push_back(std::make_unique<StartedRun>(
          c, std::vector<std::string>{std::string("--sim-adapter=") + adapter}));
    }
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    const CommandCase& c = cases[i];
    SCOPED_TRACE(c.name);
    const RunLeft plain = started[i][0]->Finish();
    EXPECT_EQ(plain.result.status, 1);
    for (size_t k = 0; k < std::size(kAdapters); ++k) {
      const char* adapter = kAdapters[k];
      SCOPED_TRACE(adapter);
      const RunLeft through = started[i][k + 1]->Finish();
      EXPECT_EQ(through.result.out, plain.result.out);
      EXPECT_EQ(through.result.status, 1);
      EXPECT_NE(through.result.err.find("ombrel: the module does not answer on "),
                std::string::npos)
          << through.result.err;
      EXPECT_NE(through.result.err.find(" OMBSIM01 "), std::string::npos) << through.result.err;
      EXPECT_TRUE(through.sram == plain.sram) << "the SRAM differs";
      EXPECT_TRUE(through.file == plain.file) << "the image file differs";
      const std::vector<std::string> run = BeforeTheGiveBack(through.writes, adapter);
      ASSERT_FALSE(run.empty());
      EXPECT_EQ(run.back(), plain.writes.back());
    }
  }
}

// What the tool was doing when the module went silent, in words, with its
// frame: the same words on the simulated port and through each chip.
TEST(AdapterRunTest, SilentModuleIsNamedInWordsOnEveryPort) {
  const std::string check =
      "; check that the board is powered, the cable is connected and the design with the "
      "module is loaded into the Xilinx device\n";
  const struct Port {
    const char* adapter;  // nullptr: the simulated parallel port
    const char* described;
  } ports[] = {
      {nullptr, "0x378 (simulated)"},
      {"ft232h", "FT232H OMBSIM01 (emulated)"},
      {"ft2232h", "FT2232H OMBSIM01 channel A (emulated)"},
      {"ft232r", "FT232R OMBSIM01 (emulated)"},
  };
  const struct Case {
    std::vector<std::string> arguments;
    const char* doing;
    const char* level;  // what the acknowledge line did: on a parallel port, then an adapter
    const char* adapterLevel;
  } cases[] = {
      {{"--sim-fault=no-answer", "-p"},
       "identifying the module (frame 1 of the run)",
       "stayed at 0 for more than 1000 ms",
       "did not reach 1"},
      {{"--sim-fault=hang-after=3000", "-r", "0-ff"},
       "reading a word at its address (frame 132 of the run, address 82)",
       "stayed at 1 for more than 1000 ms",
       "did not reach 0"},
  };
  // Each run waits out the one-second bound: all are started together.
  std::vector<std::unique_ptr<ScratchFolder>> folders;
  std::vector<std::unique_ptr<SimProcess>> runs;
  for (const Case& c : cases) {
    for (const Port& port : ports) {
      folders.push_back(std::make_unique<ScratchFolder>());
      std::vector<std::string> arguments = {"--sim-sram=none"};
      if (port.adapter != nullptr)
        arguments.push_back(std::string("--sim-adapter=") + port.adapter);
      arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
      runs.push_back(std::make_unique<SimProcess>(folders.back()->path(), arguments));
    }
  }
  size_t next = 0;
  for (const Case& c : cases) {
    for (const Port& port : ports) {
      SCOPED_TRACE(std::string(c.doing) + " " + port.described);
      const RunResult result = runs[next++]->Wait();
      EXPECT_EQ(result.status, 1);
      const std::string expected = std::string("ombrel: the module does not answer on ") +
                                   port.described + " while " + c.doing +
                                   ": the acknowledge line (status bit 6, pin 10) " +
                                   (port.adapter != nullptr ? c.adapterLevel : c.level) + check;
      EXPECT_EQ(result.err, expected);
    }
  }
}

// A write the module stopped answering names an address up to which every
// word holds what was written, on every port. (The H chips may report the
// wait that failed a frame or more early: the address is a lower bound.)
TEST(AdapterRunTest, SilentModuleDuringAWriteNamesWhatWasWritten) {
  const std::regex message(
      ".*; the memory was partly written, at least through address "
      "([0-9a-f]+)\n");
  for (const char* adapter : {"", "ft232h", "ft2232h", "ft232r"}) {
    SCOPED_TRACE(adapter);
    ScratchFolder folder;
    WriteWholeFile(folder.File("sram.bin"), std::string(256, '\x01'));
    std::vector<std::string> arguments = {"--sim-pnp=44",
                                          "--sim-sram=" + folder.File("sram.bin"),
                                          "--sim-fault=hang-after=1500",
                                          "-w",
                                          "0-ff",
                                          "5a"};
    if (*adapter != '\0')
      arguments.insert(arguments.begin(), std::string("--sim-adapter=") + adapter);
    const RunResult result = RunSim(folder.path(), arguments);
    EXPECT_EQ(result.status, 1);
    std::smatch found;
    ASSERT_TRUE(std::regex_match(result.err, found, message)) << result.err;
    const size_t last = std::stoul(found[1].str(), nullptr, 16);
    ASSERT_LT(last, 255u);
    const std::string memory = ReadWholeFile(folder.File("sram.bin"));
    EXPECT_EQ(memory.substr(0, last + 1), std::string(last + 1, '\x5a'));
    EXPECT_EQ(memory.substr(0xf0), std::string(16, '\x01')) << "nothing after the hang";
  }
}

TEST(AdapterRunTest, InterruptSetsTheNibbleBackThroughTheAdapter) {
  for (const char* adapter : kAdapters) {
    SCOPED_TRACE(adapter);
    ScratchFolder folder;
    SimProcess run(folder.path(), {std::string("--sim-adapter=") + adapter, "--sim-sram=none",
                                   "--sim-data=f6", "--sim-log=" + folder.File("port.log"), "-t"});
    ASSERT_TRUE(run.WaitUntil([&] { return !run.OutSoFar().empty(); })) << run.Wait().err;
    kill(run.pid(), SIGINT);
    const RunResult result = run.Wait();
    EXPECT_EQ(result.status, 130) << result.err;
    EXPECT_EQ(result.err,
              "ombrel: interrupted by Interrupt; the data register's low nibble is set back, its "
              "other bits are 0\n");
    const LogCounts log = ReadLog(folder.File("port.log"));
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(BeforeTheGiveBack(WritesOf(log), adapter).back(), "W 378 06");
  }
}

TEST(AdapterRunTest, UsbLogShowsEveryTransferWithTheStatusBytes) {
  ScratchFolder folder;
  const RunResult result = RunSim(folder.path(), {"--sim-adapter=ft232h", "--sim-sram=none",
                                                  "--sim-usb-log=" + folder.File("usb.log"), "-o"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "The bits are 0\n");
  // libftdi's open: the SIO reset, 9600 baud (the divisor 0x04e2 of the
  // 120 MHz clock, wIndex 0x0201). Set-up: the EEPROM's word 0 (UART),
  // latency 1 ms, both purges, a bad command that the chip an earlier run
  // left in MPSSE answers, so the mode is not set again; both purges, the
  // bad command and its answer, AN_135's second one (0xab) and its answer,
  // the pins read (the module's lines and the
  // outputs low, ACBUS4-7 floating high), the lines taken over, and -o's
  // one read of the status register. At the end the chip is given back:
  // shift, execute and data-out high, the clock low; the clock high; bit
  // mode 0, UART.
  EXPECT_EQ(ReadWholeFile(folder.File("usb.log")),
            "ctrl 40 00 0000 0001\n"
            "ctrl 40 03 04e2 0201\n"
            "ctrl c0 90 0000 0000\n"
            "ctrl 40 09 0001 0001\n"
            "ctrl 40 00 0001 0001\n"
            "ctrl 40 00 0002 0001\n"
            "out aa 87\n"
            "in 32 60 fa aa\n"
            "ctrl 40 00 0001 0001\n"
            "ctrl 40 00 0002 0001\n"
            "out aa 87\n"
            "in 32 60 fa aa\n"
            "out ab 87\n"
            "in 32 60 fa ab\n"
            "out 8a 97 8d 85 81 83 87\n"
            "in 32 60 00 f0\n"
            "out 80 00 17 82 00 0f 81 87\n"
            "in 32 60 00\n"
            "out 81 87\n"
            "in 32 60 00\n"
            "out 80 15 17 81 87\n"
            "in 32 60 15\n"
            "out 80 17 17 81 87\n"
            "in 32 60 37\n"
            "ctrl 40 0b 0000 0001\n");
}

// The FT232R: libftdi's open (9600 baud is 0x4138 of its 48 MHz clock),
// its EEPROM's word 0, the pins read, the bit mode with its four outputs, the rate
// once the mode is on (divisor 48: 62500 baud, 1 MB/s of bit-bang bytes),
// then the purges, so that nothing from before the mode is taken for an
// answer, and the lines taken over at the levels read.
TEST(AdapterRunTest, BitBangOpenSetsTheRateAfterTheModeAndPurgesLast) {
  ScratchFolder folder;
  const RunResult result = RunSim(folder.path(), {"--sim-adapter=ft232r", "--sim-sram=none",
                                                  "--sim-usb-log=" + folder.File("usb.log"), "-o"});
  EXPECT_EQ(result.status, 0) << result.err;
  const std::string log = ReadWholeFile(folder.File("usb.log"));
  EXPECT_EQ(log.substr(0, log.find("out")),
            "ctrl 40 00 0000 0001\n"
            "ctrl 40 03 4138 0000\n"
            "ctrl c0 90 0000 0000\n"
            "ctrl 40 09 0001 0001\n"
            "ctrl c0 0c 0000 0001\n"
            "ctrl 40 0b 0417 0001\n"
            "ctrl 40 03 0030 0001\n"
            "ctrl 40 00 0001 0001\n"
            "ctrl 40 00 0002 0001\n");
}

TEST(AdapterRunTest, RefusedAdapterOptions) {
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {{"--sim-adapter=ft4232h", "-o"},
       "ombrel: bad simulator option --sim-adapter=ft4232h: expected ft232h, ft2232h, ft232r or "
       "ft245r\n"},
      {{"--sim-usb-log=", "-o"},
       "ombrel: bad simulator option --sim-usb-log=: expected a file name\n"},
      {{"--sim-usb-log=usb.log", "-o"},
       "ombrel: --sim-usb-log logs the USB transfers of an emulated adapter: give --sim-adapter "
       "as well\n"},
      {{"--port=ftdi", "-o"},
       "ombrel: ombrel-sim emulates an FTDI adapter with --sim-adapter=ft232h, ft2232h, ft232r or "
       "ft245r, not --port=ftdi\n"},
      {{"--sim-eeprom=245-fifo", "-o"},
       "ombrel: --sim-eeprom sets the EEPROM of an emulated adapter: give --sim-adapter as "
       "well\n"},
      {{"--sim-adapter=ft232h", "--sim-eeprom=rs485", "-o"},
       "ombrel: bad simulator option --sim-eeprom=rs485: expected uart, blank, 245-fifo, "
       "cpu-fifo, fast-serial or ft1248\n"},
      {{"--sim-eeprom=245-fifo", "--sim-adapter=ft232r", "-o"},
       "ombrel: bad simulator option --sim-eeprom=245-fifo: the FT232R has no 245 FIFO mode\n"},
      {{"--sim-adapter=ft245r", "--sim-eeprom=cpu-fifo", "-o"},
       "ombrel: bad simulator option --sim-eeprom=cpu-fifo: the FT245R has no CPU-style FIFO "
       "mode\n"},
      {{"--sim-adapter=ft2232h", "--sim-eeprom=ft1248", "-o"},
       "ombrel: bad simulator option --sim-eeprom=ft1248: the FT2232H has no FT1248 mode\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    ScratchFolder folder;
    const RunResult result = RunSim(folder.path(), c.arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
  }
}

}  // namespace
}  // namespace ombrel::test
