// The library for test scripts: a board's calls against the program's runs
// on the same simulated board, failures, progress, cancels and two boards
// in two threads.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <latch>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ombrel/ombrel.h"
#include "sim_runner.h"

namespace ombrel::test {
namespace {

using json = nlohmann::json;

// A simulated board of 4096 words on an SRAM file of the scratch folder.
class LibraryTest : public testing::Test {
 protected:
  static constexpr const char* kPnp = "64";  // 12 address bits, 8-bit words

  SimulatedBoardOptions Options(std::vector<std::string> faults = {}) const {
    return {scratch.File("sram.bin"), 0x64, std::move(faults), ""};
  }
  std::vector<std::string> SimArguments(const std::vector<std::string>& faults) const {
    std::vector<std::string> arguments = {"--sim-sram=" + scratch.File("sram.bin"),
                                          std::string("--sim-pnp=") + kPnp};
    for (const std::string& fault : faults) arguments.push_back("--sim-fault=" + fault);
    return arguments;
  }
  // The program's report of `command` on the same board and faults.
  json ProgramReport(const std::string& command, const std::vector<std::string>& faults) const {
    std::vector<std::string> arguments = SimArguments(faults);
    arguments.push_back("--report=" + scratch.File("report.json"));
    arguments.push_back(command);
    RunSim(scratch.path(), arguments);
    return json::parse(ReadWholeFile(scratch.File("report.json")));
  }

  ScratchFolder scratch;
};

// For faults of several classes, a call's results are the report's, and
// its status is the program's.
TEST_F(LibraryTest, ResultsAreTheProgramsReportForTheSameFaults) {
  const std::vector<std::vector<std::string>> faultSets = {
      {},
      {"bit=3:1"},
      {"address=5"},
      {"address-short=2:7"},
      {"data-short=1:2"},
      {"cell=123:4:0", "transition=40:2:up"},
      {"chain-stuck=0"},
      {"chain=3", "coupling=10:1:20:2"},
  };
  for (const auto& faults : faultSets) {
    for (const std::string command : {"-t", "-s", "-d"}) {
      SCOPED_TRACE(command + (faults.empty() ? std::string(" no fault") : " " + faults[0]));
      Result result;
      {
        Board board("sim", Options(faults));
        result = command == "-d" ? board.Diagnose() : board.Test(command == "-s");
      }
      const json report = ProgramReport(command, faults);
      EXPECT_EQ(json::parse(result.results.json), report["results"]);
      EXPECT_EQ(result.status, report["exit"]["status"]);
      EXPECT_EQ(result.passed, report["exit"]["status"] == 0);
      if (command != "-d") {
        ASSERT_TRUE(result.results.scanChain.has_value());
        EXPECT_EQ(result.results.scanChain->errorCount,
                  report["results"]["scan-chain"]["error-count"]);
        ASSERT_TRUE(result.results.memoryTest.has_value());
        EXPECT_EQ(result.results.memoryTest->errorCount,
                  report["results"]["memory-test"]["error-count"]);
      } else {
        EXPECT_EQ(result.results.diagnosis.size(), report["results"]["diagnosis"].size());
      }
    }
  }
}

// The board holds the SRAM file, as its port's turn, until it is closed.
TEST_F(LibraryTest, ModuleIsTheReportsModuleRecord) {
  const json report = ProgramReport("-p", {});
  const Board board("sim", Options());
  const Module& module = board.module();
  EXPECT_EQ(module.pnpByte, report["module"]["pnp-byte"]);
  EXPECT_EQ(module.dataWidth, report["module"]["data-width"]);
  EXPECT_EQ(module.addressWidth, report["module"]["address-width"]);
  EXPECT_EQ(module.wordCount, report["module"]["word-count"]);
  EXPECT_EQ(module.lastAddress, report["module"]["last-address"]);
}

// Words written by the library are the program's to read, and the other way.
TEST_F(LibraryTest, ReadAndWriteAgreeWithTheProgramOnOneSramFile) {
  {
    Board board("sim", Options());
    const std::vector<uint8_t> words = {0x12, 0x34, 0x56, 0x78};
    board.Write(0x20, words, true);
    board.Write(0x30, 0xAB, true);
    board.Fill(0x40, 0x43, 0x5A, true);
  }
  std::vector<std::string> arguments = SimArguments({});
  arguments.insert(arguments.end(), {"-r", "20-23"});
  EXPECT_EQ(RunSim(scratch.path(), arguments).out,
            "Reading from addresses 20 through 23\n0020:12 34 56 78 \n");
  arguments = SimArguments({});
  arguments.insert(arguments.end(), {"-r", "40-43"});
  EXPECT_EQ(RunSim(scratch.path(), arguments).out,
            "Reading from addresses 40 through 43\n0040:5a 5a 5a 5a \n");
  arguments = SimArguments({});
  arguments.insert(arguments.end(), {"-w", "50-53", "c3"});
  ASSERT_EQ(RunSim(scratch.path(), arguments).status, 0);
  Board board("sim", Options());
  EXPECT_EQ(board.Read(0x30), 0xAB);
  EXPECT_EQ(board.Read(0x50, 0x53), (std::vector<uint8_t>{0xC3, 0xC3, 0xC3, 0xC3}));
  board.Clear(0x50, 0x52);
  EXPECT_EQ(board.Read(0x50, 0x53), (std::vector<uint8_t>{0, 0, 0, 0xC3}));
  const std::vector<uint8_t> expected = {0, 1, 0, 0xC3};
  EXPECT_EQ(board.Compare(0x50, expected), (std::vector<Mismatch>{{0x51, 1, 0}}));
  EXPECT_THROW(board.Verify(0x50, expected), Error);
  board.Verify(0x50, std::vector<uint8_t>{0, 0, 0, 0xC3});
}

// A verify that finds a word that does not keep what was written throws
// with the report's last line, the status of --verify and every mismatch.
TEST_F(LibraryTest, AVerifyThatFindsDifferencesThrowsWithEveryMismatch) {
  Board board("sim", Options({"bit=0:1"}));
  try {
    board.Fill(0x10, 0x12, 0x80, true);
    FAIL() << "verified";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "3 words differ");
    EXPECT_EQ(error.status(), 3);
    EXPECT_EQ(error.mismatches(),
              (std::vector<Mismatch>{{0x10, 0x80, 0x81}, {0x11, 0x80, 0x81}, {0x12, 0x80, 0x81}}));
  }
}

// The program's message without its prefix, and its status.
TEST_F(LibraryTest, FailuresCarryTheProgramsMessageAndStatus) {
  struct Case {
    std::vector<std::string> faults;
    std::string command;
    std::function<void(Board&)> call;  // nullptr: the open itself fails
  };
  const std::vector<Case> cases = {
      {{"no-answer"}, "-p", nullptr},
      {{}, "-r 1000", [](Board& board) { board.Read(0x1000); }},
      {{}, "-r 0-1000", [](Board& board) { board.Read(0, 0x1000); }},
      {{}, "-w 1000 1", [](Board& board) { board.Write(0x1000, 1); }},
      {{}, "-c 10-1000", [](Board& board) { board.Clear(0x10, 0x1000); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::vector<std::string> arguments = SimArguments(c.faults);
    for (size_t at = 0, end; at != std::string::npos;
         at = end == std::string::npos ? end : end + 1) {
      end = c.command.find(' ', at);
      arguments.push_back(c.command.substr(at, end - at));
    }
    const RunResult program = RunSim(scratch.path(), arguments);
    try {
      Board board("sim", Options(c.faults));
      ASSERT_TRUE(c.call) << "opened";
      c.call(board);
      FAIL() << "no failure";
    } catch (const Error& error) {
      EXPECT_EQ(error.status(), program.status);
      // A refusal is the line on standard output; a failure the notice.
      EXPECT_TRUE(program.out.find(std::string(error.what()) + "\n") != std::string::npos ||
                  program.err.find(std::string("ombrel: ") + error.what() + "\n") !=
                      std::string::npos)
          << program.out << program.err << "\n"
          << error.what();
    }
  }
}

TEST_F(LibraryTest, NothingIsPrinted) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  {
    Board board("sim", Options({"bit=2:0"}));
    board.Test();
    board.Diagnose();
    board.Fill(0, 0xFFF, 0xFF);
    board.Clear(true);
    try {
      board.Read(0x1000);
    } catch (const Error&) {
    }
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The callback's exception ends the run as an interrupt does and comes out
// of the call; the board then runs its next call whole.
TEST_F(LibraryTest, AnExceptionOfTheProgressCallbackEndsTheRun) {
  Board board("sim", {"none", 0x74, {}, ""});  // 16384 words: four runs of frames
  std::vector<uint64_t> seen;
  board.SetProgress([&seen](std::string_view, uint64_t done, uint64_t) {
    seen.push_back(done);
    throw std::length_error("enough");
  });
  EXPECT_THROW(board.Fill(0, 0x3FFF, 0x11), std::length_error);
  EXPECT_EQ(seen.size(), 1u);
  board.SetProgress(nullptr);
  const std::vector<uint8_t> words = board.Read(0, 0x3FFF);
  EXPECT_EQ(words.front(), 0x11);  // the fill began
  EXPECT_NE(words.back(), 0x11);   // and ended early
  EXPECT_TRUE(board.Test().passed);
}

// A cancel from another thread, once the run is under way, ends it as
// Ctrl-C ends the program's.
TEST_F(LibraryTest, ACancelFromAnotherThreadEndsTheCall) {
  Board board("sim", Options());
  std::latch underWay(1), cancelled(1);
  board.SetProgress([&](std::string_view, uint64_t, uint64_t) {
    underWay.count_down();
    cancelled.wait();
  });
  std::thread canceller([&] {
    underWay.wait();
    board.Cancel();
    cancelled.count_down();
  });
  try {
    board.Test();
    FAIL() << "not cancelled";
  } catch (const Error& error) {
    EXPECT_EQ(error.status(), 130);
    EXPECT_STREQ(error.what(),
                 "interrupted by Interrupt; the data register's low nibble is set back, its "
                 "other bits are 0");
  }
  canceller.join();
}

TEST_F(LibraryTest, ACallOnABoardThatRunsOneIsRefused) {
  Board board("sim", Options());
  std::string refusal;
  board.SetProgress([&](std::string_view, uint64_t, uint64_t) {
    if (!refusal.empty()) return;
    try {
      board.Read(0);
    } catch (const Error& error) {
      refusal = error.what();
    }
  });
  board.Fill(0, 0xFFF, 0);
  EXPECT_EQ(refusal, "the board is in use by another call; a board runs one call at a time");
}

// Each board's callback waits until it has seen the other board's run
// under way: both are inside the library at once.
TEST_F(LibraryTest, TwoBoardsRunInTwoThreadsAtOnce) {
  ScratchFolder other;
  Board a("sim", Options());
  Board b("sim", {other.File("sram.bin"), 0x64, {"bit=1:1"}, ""});
  std::latch bothUnderWay(2);
  const auto meet = [&bothUnderWay](bool& met) {
    return [&bothUnderWay, &met](std::string_view, uint64_t, uint64_t) {
      if (met) return;
      met = true;
      bothUnderWay.arrive_and_wait();
    };
  };
  bool metA = false, metB = false;
  a.SetProgress(meet(metA));
  b.SetProgress(meet(metB));
  Result resultA, resultB;
  std::thread first([&] { resultA = a.Test(); });
  std::thread second([&] { resultB = b.Test(); });
  first.join();
  second.join();
  EXPECT_TRUE(metA && metB);
  EXPECT_TRUE(resultA.passed);
  EXPECT_FALSE(resultB.passed);
  EXPECT_EQ(resultB.status, 3);
}

TEST(LibraryOpenTest, SimulatorOptionsGoWithSimAlone) {
  try {
    Board board("0x278", {"none", -1, {}, ""});
    FAIL() << "opened";
  } catch (const Error& error) {
    EXPECT_EQ(error.status(), 2);
    EXPECT_STREQ(error.what(),
                 "sram, pnp, faults and adapter set up a simulated board: they go with \"sim\", "
                 "not \"0x278\"");
  }
  try {
    Board board("sim", {"none", -1, {"bit=9:1"}, ""});
    FAIL() << "opened";
  } catch (const Error& error) {
    EXPECT_EQ(error.status(), 2);
    EXPECT_NE(std::string(error.what()).find("--sim-fault=bit=9:1"), std::string::npos)
        << error.what();
  }
}

// What the real ombrel prints on standard error for `arguments`, and its status.
RunResult RunOmbrel(const std::string& arguments) {
  FILE* run = popen((OMBREL_TOOL_DIR "/ombrel " + arguments + " 2>&1 >/dev/null").c_str(), "r");
  RunResult result;
  if (run == nullptr) return result;
  char buffer[4096];
  for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, run)) > 0;) {
    result.err.append(buffer, count);
  }
  const int status = pclose(run);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// A real port that cannot be had, or a form that is none, fails the open
// as it fails the program's run. (These tests link no FTDI driver library;
// the Python module's tests compare "ftdi".)
TEST(LibraryOpenTest, ARealPortThatCannotBeHadFailsAsInTheProgram) {
  for (const std::string port : {"/dev/parport7", "parport7", "bogus", "ftdi:SERIAL:C"}) {
    SCOPED_TRACE(port);
    const RunResult program = RunOmbrel("--port=" + port + " -p");
    try {
      Board board(port);
      FAIL() << "opened";
    } catch (const Error& error) {
      EXPECT_EQ("ombrel: " + std::string(error.what()) + "\n", program.err);
      EXPECT_EQ(error.status(), program.status);
    }
  }
}

// Through an emulated adapter the calls do what they do on the port.
TEST(LibraryOpenTest, ABoardBehindAnEmulatedAdapter) {
  Board board("sim", {"none", 0x44, {}, "ft232h"});
  EXPECT_EQ(board.module().lastAddress, 0xFF);
  board.Write(0x10, std::vector<uint8_t>{1, 2, 3}, true);
  EXPECT_EQ(board.Read(0x10, 0x12), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_TRUE(board.Test().passed);
}

}  // namespace
}  // namespace ombrel::test
