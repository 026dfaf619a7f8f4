// Whole runs with closed or full standard streams, and a log or trace that
// cannot be written: nothing lost, nothing corrupted, and a status that says so.
#include <gtest/gtest.h>

#include <regex>

#include "sim_runner.h"

namespace ombrel::test {
namespace {

const char* const kNoSpace = "ombrel: cannot write standard output: No space left on device\n";

class StandardStreamsRunTest : public testing::Test {
 protected:
  void SetUp() override { WriteWholeFile(Sram(), Counting()); }
  std::string Sram() const { return folder.File("sram.bin"); }
  static std::string Counting() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
    return bytes;
  }
  RunResult Run(std::vector<std::string> arguments, const std::string& redirections) const {
    arguments.insert(arguments.begin(), {"--sim-pnp=44", "--sim-sram=" + Sram()});
    return RunSimInShell(folder.path(), arguments, "", redirections);
  }

  ScratchFolder folder;
};

// A closed descriptor would otherwise be taken by the image, the port or
// the simulated SRAM, which would then receive the console's text.
TEST_F(StandardStreamsRunTest, ClosedDescriptorsAreNotTakenByFiles) {
  for (const char* redirections : {">&-", "2>&-", "<&-", "<&- >&- 2>&-"}) {
    SCOPED_TRACE(redirections);
    const RunResult result = Run({"-r", "41-43", "-co.bin"}, redirections);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(ReadWholeFile(folder.File("co.bin")), "ABC");
    EXPECT_EQ(ReadWholeFile(Sram()), Counting());
  }
  EXPECT_EQ(Run({"-w", "10", "ff"}, ">&-").status, 0);
  std::string written = Counting();
  written[0x10] = '\xff';
  EXPECT_EQ(ReadWholeFile(Sram()), written);
}

TEST_F(StandardStreamsRunTest, OutputThatCannotBeWrittenIsAFailure) {
  const std::vector<std::string> commands[] = {
      {"-r", "0-ff"}, {"-r", "10"}, {"-t"}, {"-v"}, {"-h"}, {"-w", "10", "ab"}, {"--sim-help"}};
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0]);
    const RunResult result = Run(command, ">/dev/full");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, kNoSpace);
  }
  // The command itself was carried out.
  EXPECT_EQ(static_cast<uint8_t>(ReadWholeFile(Sram())[0x10]), 0xab);
}

// With SIGPIPE ignored, a closed pipe is a write error like a full disk;
// otherwise the signal ends the run first, silently, as it ends other tools,
// with the data register's nibble set back.
TEST_F(StandardStreamsRunTest, ClosedPipe) {
  for (const bool ignored : {true, false}) {
    SCOPED_TRACE(ignored);
    // pipefail: the pipeline's status is ombrel-sim's, since head ends with 0.
    const std::string script = folder.File("pipe.sh");
    WriteWholeFile(script, std::string("set -o pipefail\n") + (ignored ? "trap '' PIPE\n" : "") +
                               OMBREL_SIM_PATH + " --sim-sram=none --sim-data=a5 --sim-log=" +
                               folder.File("port.log") + " -r 0-7fff 2>" + folder.File("err") +
                               " | head -c 1 >/dev/null\n");
    const int status = std::system(("bash " + script).c_str());
    ASSERT_TRUE(WIFEXITED(status));
    const std::string err = ReadWholeFile(folder.File("err"));
    if (ignored) {
      EXPECT_EQ(WEXITSTATUS(status), 1);
      EXPECT_EQ(err, "ombrel: cannot write standard output: Broken pipe\n");
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 128 + SIGPIPE);
      EXPECT_EQ(err, "");
    }
    EXPECT_EQ(ReadLog(folder.File("port.log")).lines.back(), "W 378 05");
  }
}

// A port log named as the file that standard output (or error) goes to is
// written through that stream: every line of both, in the order written.
TEST_F(StandardStreamsRunTest, LogOnStandardOutputOrErrorKeepsEveryLine) {
  const std::vector<std::string> command = {"-r", "0-12"};
  std::vector<std::string> logged = {"--sim-log=" + folder.File("port.log")};
  logged.insert(logged.end(), command.begin(), command.end());
  const RunResult plain = Run(logged, "");
  const std::string log = ReadWholeFile(folder.File("port.log"));
  const std::regex logLine("[RW] 37[89] [0-9a-f]{2}\n");
  for (const char* name : {"/dev/stdout", "/dev/fd/1", "/dev/stderr"}) {
    SCOPED_TRACE(name);
    std::vector<std::string> arguments = {std::string("--sim-log=") + name};
    arguments.insert(arguments.end(), command.begin(), command.end());
    const RunResult shared = Run(arguments, "");
    const std::string& both = std::string(name) == "/dev/stderr" ? shared.err : shared.out;
    std::string lines;
    for (auto match = std::sregex_iterator(both.begin(), both.end(), logLine);
         match != std::sregex_iterator(); ++match) {
      lines += match->str();
    }
    EXPECT_EQ(lines, log);
    EXPECT_EQ(std::regex_replace(both, logLine, ""),
              std::string(name) == "/dev/stderr" ? plain.err : plain.out);
    EXPECT_EQ(shared.status, 0);
  }
}

TEST_F(StandardStreamsRunTest, LogOrTraceThatCannotBeWrittenIsAFailure) {
  const struct {
    const char* option;
    const char* err;
  } cases[] = {
      {"--sim-log=/dev/full",
       "ombrel: cannot write the port log /dev/full: No space left on device\n"},
      {"--sim-vcd=/dev/full",
       "ombrel: cannot write the trace /dev/full: No space left on device\n"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.option);
    const RunResult result = Run({testCase.option, "-r", "10"}, "");
    EXPECT_EQ(result.out, "Address 10 - 10\n");
    EXPECT_EQ(result.err, testCase.err);
    EXPECT_EQ(result.status, 1);
  }
}

// An image or report named as a stream the run was given goes through that
// stream, after the console text printed before it, and appends where the
// stream appends: what the file held before stays.
TEST_F(StandardStreamsRunTest, OutputNamedAsAGivenStreamIsWrittenThroughIt) {
  const std::string kept = "kept line\n";
  const std::string reading = "Reading from addresses 41 through 43\n";
  const struct {
    std::vector<std::string> command;
    const char* redirections;
    const char* file;
    std::string expected;  // the file's start; a report follows when it is empty
  } cases[] = {
      {{"-r", "41-43", "-/dev/stdout"}, ">>log.txt", "log.txt", kept + reading + "ABC"},
      {{"-r", "41-43", "-/dev/fd/1"}, ">>log.txt", "log.txt", kept + reading + "ABC"},
      {{"-r", "41-43", "-/dev/fd/3"}, "3>>a.log", "a.log", kept + "ABC"},
      {{"-r", "41-43", "-/proc/self/fd/3"}, "3>>a.log", "a.log", kept + "ABC"},
      {{"-r", "41-43", "-/dev/stderr"}, "2>>err.log", "err.log", kept + "ABC"},
      // Named as the very file standard output writes, which the shell emptied.
      {{"-r", "41-43", "-out.bin"}, ">out.bin", "out.bin", reading + "ABC"},
      {{"--report=/dev/stdout", "-r", "41"}, ">>run.txt", "run.txt", kept + "Address 41 - 41\n"},
      {{"--report=/dev/stderr", "-p"}, "2>>err.log", "err.log", kept},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command.front() + " " + c.command.back() + " " + c.redirections);
    WriteWholeFile(folder.File(c.file), kept);
    const RunResult result = Run(c.command, c.redirections);
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string now = ReadWholeFile(folder.File(c.file));
    if (c.command.front().starts_with("--report=")) {
      ASSERT_TRUE(now.starts_with(c.expected)) << now;
      const std::string report = now.substr(c.expected.size());
      EXPECT_TRUE(report.starts_with("{\n  \"format\": \"ombrel-report/1\"")) << report;
      EXPECT_TRUE(report.ends_with("}\n")) << report;
    } else {
      EXPECT_EQ(now, c.expected);
    }
  }
}

// The simulated board's memory and the run's own logs are the run's: an
// output named as one of them is refused and leaves it as it was.
TEST_F(StandardStreamsRunTest, OutputNamedAsAFileOfTheRunIsRefused) {
  const std::string refusal =
      "ombrel: cannot write %: the run itself keeps that file open (the board's memory, a log "
      "or a lock); name another file\n";
  const struct {
    std::vector<std::string> command;
    const char* file;
  } cases[] = {
      {{"-r", "0-ff", "-sram.bin"}, "sram.bin"},
      {{"--format=ihex", "-r", "0-ff", "-sram.bin"}, "sram.bin"},
      {{"--report=sram.bin", "-r", "41"}, "sram.bin"},
      {{"--sim-log=port.log", "-r", "0-1", "-port.log"}, "port.log"},
      {{"--sim-vcd=trace.vcd", "--report=trace.vcd", "-r", "0"}, "trace.vcd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command.front() + " " + c.command.back());
    const RunResult result = Run(c.command, "");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, std::regex_replace(refusal, std::regex("%"), c.file));
    EXPECT_EQ(ReadWholeFile(Sram()), Counting());
  }
}

}  // namespace
}  // namespace ombrel::test
