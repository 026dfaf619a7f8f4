// An interrupted run sets the data register back and ends with 128 + the signal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <thread>

#include "sim_runner.h"

namespace ombrel::test {
namespace {

// Every signal that would end the process, as a user, a closed terminal or
// a closed pipe sends it.
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,
                                  SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2};

// Starts ombrel-sim on a module that stops answering part-way, and sends
// `signalNumber` as soon as the command has announced itself: before the
// module falls silent or while the run waits out its one-second bound,
// the run ends the same way.
RunResult InterruptedRun(const ScratchFolder& folder, std::vector<std::string> arguments,
                         int signalNumber) {
  arguments.insert(arguments.begin(),
                   {"--sim-pnp=44", "--sim-sram=none", "--sim-data=f6",
                    "--sim-fault=hang-after=200", "--sim-log=" + folder.File("port.log")});
  SimProcess run(folder.path(), arguments);
  if (!run.WaitUntil([&] { return !run.OutSoFar().empty(); })) {
    ADD_FAILURE() << "the run ended before it announced its command";
  }
  kill(run.pid(), signalNumber);
  return run.Wait();
}

TEST(InterruptRunTest, SignalInTheMiddleOfACommandRestoresTheDataRegister) {
  for (const int signalNumber : kEndingSignals) {
    SCOPED_TRACE(strsignal(signalNumber));
    ScratchFolder folder;
    const RunResult result = InterruptedRun(folder, {"-c"}, signalNumber);
    EXPECT_EQ(result.status, 128 + signalNumber) << result.err;
    EXPECT_EQ(result.out, "Clearing memory:  writing zeros from 0-ff (hex)\n");
    // Only the preserved nibble comes back, by design: the notice says so.
    EXPECT_EQ(result.err,
              std::string("ombrel: interrupted by ") + strsignal(signalNumber) +
                  "; the data register's low nibble is set back, its other bits are 0\n");
    const LogCounts log = ReadLog(folder.File("port.log"));
    EXPECT_EQ(log.lines.back(), "W 378 06");
  }
}

TEST(InterruptRunTest, SignalDuringAReadIntoANewFileRemovesTheFile) {
  for (const int signalNumber : {SIGHUP, SIGPIPE, SIGUSR2}) {
    SCOPED_TRACE(strsignal(signalNumber));
    ScratchFolder folder;
    const RunResult result = InterruptedRun(folder, {"-r", "0-ff", "-new.bin"}, signalNumber);
    EXPECT_EQ(result.status, 128 + signalNumber) << result.err;
    EXPECT_EQ(result.out, "Reading from addresses 0 through ff\n");
    EXPECT_FALSE(FileExists(folder.File("new.bin")));
    EXPECT_EQ(ReadLog(folder.File("port.log")).lines.back(), "W 378 06");
  }
}

// A FIFO with no writer (or reader) holds the open of an image file until a
// signal cuts it short: the run says only that it was interrupted, and the
// FIFO stays as it was.
TEST(InterruptRunTest, SignalWhileOpeningAFifoPrintsOnlyTheNotice) {
  const std::vector<std::string> commands[] = {
      {"-w", "-ff"}, {"-w", "0-f", "-ff"}, {"-r", "0-f", "-ff"}};
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[1]);
    ScratchFolder folder;
    ASSERT_EQ(mkfifo(folder.File("ff").c_str(), 0600), 0);
    std::vector<std::string> arguments{"--sim-pnp=44", "--sim-sram=none"};
    arguments.insert(arguments.end(), command.begin(), command.end());
    SimProcess run(folder.path(), arguments);
    ASSERT_TRUE(run.WaitUntil([&] { return run.WaitsForAFifoPartner(); })) << run.Wait().err;
    kill(run.pid(), SIGTERM);
    const RunResult result = run.Wait();
    EXPECT_EQ(result.status, 128 + SIGTERM);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "ombrel: interrupted by Terminated\n");
    struct stat info {};
    ASSERT_EQ(lstat(folder.File("ff").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
  }
}

// A background job of a script starts with SIGINT ignored: the run
// goes on until the module's silence ends it.
TEST(InterruptRunTest, SignalIgnoredAtStartStaysIgnored) {
  ScratchFolder folder;
  const RunResult result = RunSimInShell(
      folder.path(), {"--sim-pnp=44", "--sim-sram=none", "--sim-fault=hang-after=200", "-c"},
      "trap '' INT; (sleep 0.3; kill -INT $$) &", "");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("does not answer"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace ombrel::test
