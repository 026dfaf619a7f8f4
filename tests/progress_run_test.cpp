// The progress line as a user sees it: in a terminal, and not at all elsewhere.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "sim_runner.h"

namespace ombrel::testing {
namespace {

// 2^20 words in slow mode: long enough for the line to show.
const std::vector<std::string> kLongRun = {"--sim-pnp=a4", "--sim-sram=none", "-s"};

// Runs ombrel-sim with both output streams on one pseudo-terminal.
RunResult RunInTerminal(const std::vector<std::string>& arguments) {
  std::vector<std::string> texts{OMBREL_SIM_PATH};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  RunResult result;
  char buffer[4096];
  for (;;) {
    const ssize_t count = read(terminal, buffer, sizeof buffer);
    if (count > 0) {
      result.out.append(buffer, static_cast<size_t>(count));
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child has closed the terminal
    }
  }
  close(terminal);
  int status = 0;
  waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST(ProgressRunTest, ShownAndClearedInATerminal) {
  const RunResult result = RunInTerminal(kLongRun);
  EXPECT_EQ(result.status, 0);
  const std::string shown = "\r\033[Kmemory test, writing: ";
  const size_t first = result.out.find(shown);
  ASSERT_NE(first, std::string::npos) << result.out;
  EXPECT_NE(result.out.find(" of 1048576 words, ", first), std::string::npos);
  EXPECT_NE(result.out.find(" left", first), std::string::npos);
  // The last line shown is cleared before the report goes on.
  const size_t lastShown = result.out.rfind("\r\033[Kmemory test, ");
  const size_t cleared = result.out.find("\r\033[K", lastShown + 1);
  const size_t report = result.out.find("There were no errors in the SRAM\r\n");
  ASSERT_NE(cleared, std::string::npos);
  ASSERT_NE(report, std::string::npos);
  EXPECT_LT(cleared, report);
  EXPECT_EQ(result.out.find("\r\033[K", cleared + 1), std::string::npos);
}

TEST(ProgressRunTest, DiagnosticShowsTheCellTest) {
  const RunResult result = RunInTerminal({"--sim-sram=none", "-d"});
  EXPECT_EQ(result.status, 0);
  const size_t shown = result.out.find("\r\033[Kdiagnostic, every cell, 24 passes: ");
  ASSERT_NE(shown, std::string::npos) << result.out;
  EXPECT_NE(result.out.find(" of 786432 words, ", shown), std::string::npos);
  // The last line shown is cleared before the verdict.
  const size_t lastShown = result.out.rfind("\r\033[Kdiagnostic, every cell");
  const size_t cleared = result.out.find("\r\033[K", lastShown + 1);
  const size_t verdict = result.out.find("There were no errors in the cells\r\n");
  ASSERT_NE(cleared, std::string::npos);
  ASSERT_NE(verdict, std::string::npos);
  EXPECT_LT(cleared, verdict);
}

TEST(ProgressRunTest, NothingWhenStandardErrorIsNotATerminal) {
  ScratchFolder folder;
  const RunResult result = RunSim(folder.path(), kLongRun);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out.find('\r'), std::string::npos);
}

}  // namespace
}  // namespace ombrel::testing
