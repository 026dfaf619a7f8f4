// The progress line as a user sees it: in a terminal, and not at all elsewhere.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "sim_runner.h"

namespace ombrel::test {
namespace {

// The fast test on a module of 2^addressWidth 8-bit words.
std::vector<std::string> FastTestOn(int addressWidth) {
  char pnp[16];
  std::snprintf(pnp, sizeof pnp, "--sim-pnp=%x", addressWidth << 3 | 4);
  return {pnp, "--sim-sram=none", "-t"};
}

// Modules grow by a factor of four until a run lasts long enough for a line
// to show (half a second of a phase): only as much work as this build needs,
// which under the sanitizers is a smaller module than without them.
constexpr int kSmallestWidth = 14;
constexpr int kLargestWidth = 24;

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
  const std::string shown = "\r\033[Kmemory test, writing: ";
  for (int width = kSmallestWidth; width <= kLargestWidth; width += 2) {
    SCOPED_TRACE(width);
    const RunResult result = RunInTerminal(FastTestOn(width));
    EXPECT_EQ(result.status, 0);
    const size_t first = result.out.find(shown);
    if (first == std::string::npos) continue;  // over before a line was due
    const std::string total = " of " + std::to_string(1 << width) + " words, ";
    EXPECT_NE(result.out.find(total, first), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(" left", first), std::string::npos);
    // The last line shown is cleared before the report goes on.
    const size_t lastShown = result.out.rfind("\r\033[Kmemory test, ");
    const size_t cleared = result.out.find("\r\033[K", lastShown + 1);
    const size_t report = result.out.find("There were no errors in the SRAM\r\n");
    ASSERT_NE(cleared, std::string::npos);
    ASSERT_NE(report, std::string::npos);
    EXPECT_LT(cleared, report);
    EXPECT_EQ(result.out.find("\r\033[K", cleared + 1), std::string::npos);
    return;
  }
  FAIL() << "no progress line on a module of up to 2^" << kLargestWidth << " words";
}

TEST(ProgressRunTest, DiagnosticShowsTheCellTest) {
  // The cell test makes 21 passes over 8-bit words (six of March C-, five
  // for each of three backgrounds); the module grows until one lasts long
  // enough for a line.
  for (int width = kSmallestWidth; width <= kLargestWidth; width += 2) {
    SCOPED_TRACE(width);
    std::vector<std::string> arguments = FastTestOn(width);
    arguments.back() = "-d";
    const RunResult result = RunInTerminal(arguments);
    EXPECT_EQ(result.status, 0);
    const size_t shown = result.out.find("\r\033[Kdiagnostic, every cell, 21 passes: ");
    if (shown == std::string::npos) continue;
    const std::string words = " of " + std::to_string(21 << width) + " words, ";
    EXPECT_NE(result.out.find(words, shown), std::string::npos) << result.out;
    // The last line shown is cleared before the verdict.
    const size_t lastShown = result.out.rfind("\r\033[Kdiagnostic, every cell");
    const size_t cleared = result.out.find("\r\033[K", lastShown + 1);
    const size_t verdict = result.out.find("There were no errors in the cells\r\n");
    ASSERT_NE(cleared, std::string::npos);
    ASSERT_NE(verdict, std::string::npos);
    EXPECT_LT(cleared, verdict);
    return;
  }
  FAIL() << "no diagnostic of up to 2^" << kLargestWidth << " words showed a line";
}

TEST(ProgressRunTest, ReadBackOfAVerifiedClearShowsItsOwnLine) {
  for (int width = kSmallestWidth; width <= kLargestWidth; width += 2) {
    SCOPED_TRACE(width);
    std::vector<std::string> arguments = FastTestOn(width);
    arguments.back() = "--verify";
    arguments.push_back("-c");
    const RunResult result = RunInTerminal(arguments);
    EXPECT_EQ(result.status, 0);
    const size_t shown = result.out.find("\r\033[Kverifying: ");
    if (shown == std::string::npos) continue;
    const std::string words = " of " + std::to_string(1 << width) + " words, ";
    EXPECT_NE(result.out.find(words, shown), std::string::npos) << result.out;
    // The last line shown is cleared before the report.
    const size_t lastShown = result.out.rfind("\r\033[Kverifying: ");
    const size_t cleared = result.out.find("\r\033[K", lastShown + 1);
    const size_t report = result.out.find("Verified " + std::to_string(1 << width) + " words\r\n");
    ASSERT_NE(cleared, std::string::npos);
    ASSERT_NE(report, std::string::npos);
    EXPECT_LT(cleared, report);
    return;
  }
  FAIL() << "no verified clear of up to 2^" << kLargestWidth << " words showed a line";
}

// Runs long enough that a terminal would have shown a line (the run's time
// only decides how large a module is enough; nothing is asserted on it).
TEST(ProgressRunTest, NothingWhenStandardErrorIsNotATerminal) {
  ScratchFolder folder;
  for (int width = kSmallestWidth; width <= kLargestWidth; width += 2) {
    SCOPED_TRACE(width);
    const auto start = std::chrono::steady_clock::now();
    const RunResult result = RunSim(folder.path(), FastTestOn(width));
    const auto lasted = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.find('\r'), std::string::npos);
    if (lasted >= std::chrono::milliseconds(1200)) return;  // each phase over half a second
  }
  FAIL() << "no run of up to 2^" << kLargestWidth << " words lasted long enough";
}

}  // namespace
}  // namespace ombrel::test
