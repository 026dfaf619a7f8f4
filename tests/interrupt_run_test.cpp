// An interrupted run sets the data register back and ends with 128 + the signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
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
    // A closed pipe ends the run silently, as it ends other tools.
    EXPECT_EQ(result.err,
              signalNumber == SIGPIPE
                  ? ""
                  : std::string("ombrel: interrupted by ") + strsignal(signalNumber) +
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

// A FIFO with no writer (or reader) holds the open of an image file, or of
// a report before its command, until a signal cuts it short: the run says
// only that it was interrupted, and the FIFO stays as it was.
TEST(InterruptRunTest, SignalWhileOpeningAFifoPrintsOnlyTheNotice) {
  const std::vector<std::string> commands[] = {
      {"-w", "-ff"}, {"-w", "0-f", "-ff"}, {"-r", "0-f", "-ff"}, {"--report=ff", "-r", "41"}};
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0] + " " + command[1]);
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

// An image file whose writer never writes (a FIFO held open, a terminal)
// holds the read; the signal ends it at once, and nothing is written.
TEST(InterruptRunTest, SignalWhileAnImageReadWaitsEndsTheRun) {
  struct Case {
    std::vector<std::string> command;
    const char* out;
  };
  const Case cases[] = {
      {{"-w", "-ff"}, "Writing to the memory from file ff, starting at address zero\n"},
      {{"--format=ihex", "-w", "-ff"}, ""},
      {{"--format=mem", "-w", "0-f", "-ff"}, ""},
      {{"-m", "0-f", "-ff"}, ""},
  };
  for (const Case& c : cases) {
    for (const int signalNumber : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(c.command[c.command.size() - 2] + " " + strsignal(signalNumber));
      ScratchFolder folder;
      ASSERT_EQ(mkfifo(folder.File("ff").c_str(), 0600), 0);
      std::vector<std::string> arguments{"--sim-pnp=44", "--sim-sram=none", "--sim-data=f6",
                                         "--sim-log=" + folder.File("port.log")};
      arguments.insert(arguments.end(), c.command.begin(), c.command.end());
      SimProcess run(folder.path(), arguments);
      // Returns once the run has opened the FIFO; its read then waits.
      const int writer = open(folder.File("ff").c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(writer, 0);
      kill(run.pid(), signalNumber);
      const RunResult result = run.Wait();
      close(writer);
      EXPECT_EQ(result.status, 128 + signalNumber);
      EXPECT_EQ(result.out, c.out);
      EXPECT_EQ(result.err,
                std::string("ombrel: interrupted by ") + strsignal(signalNumber) + "\n");
      // Identification alone: no memory frame.
      EXPECT_EQ(ReadLog(folder.File("port.log")).lines.back(), "W 378 06");
    }
  }
}

// A FIFO whose reader stops reading holds the write of the image once the
// pipe is full; the signal ends it and says how much got through.
TEST(InterruptRunTest, SignalWhileAnImageWriteWaitsSaysHowMuchWasTaken) {
  ScratchFolder folder;
  ASSERT_EQ(mkfifo(folder.File("ff").c_str(), 0600), 0);
  SimProcess run(folder.path(), {"--sim-pnp=a4", "--sim-sram=none", "-r", "0-fffff", "-ff"});
  const int reader = open(folder.File("ff").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const int capacity = fcntl(reader, F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  // The pipe full: the run's write waits for its reader.
  ASSERT_TRUE(run.WaitUntil([&] {
    int held = 0;
    return ioctl(reader, FIONREAD, &held) == 0 && held >= capacity;
  })) << run.Wait().err;
  kill(run.pid(), SIGTERM);
  const RunResult result = run.Wait();
  close(reader);
  EXPECT_EQ(result.status, 128 + SIGTERM);
  EXPECT_EQ(result.out, "Reading from addresses 0 through fffff\n");
  EXPECT_EQ(result.err, "ombrel: interrupted by Terminated; ff took " + std::to_string(capacity) +
                            " of the image's 1048576 bytes\n");
}

// Whether the port log ends in a long run of status reads alone: a run
// that waits on a module gone silent.
bool PollsOnlyAtTheEnd(const std::string& log) {
  constexpr std::streamoff kTail = 4096;
  std::ifstream file(log, std::ios::binary | std::ios::ate);
  if (!file || file.tellg() <= kTail) return false;
  file.seekg(-kTail, std::ios::end);
  std::string tail(static_cast<size_t>(kTail), '\0');
  file.read(tail.data(), kTail);
  return file && tail.find('W') == std::string::npos;
}

// Once its first frame is out, a write cut short says that the memory
// was partly written, and through which address: the words up to it hold
// what was written, those after it what they held.
TEST(InterruptRunTest, SignalDuringAWriteSaysHowFarTheMemoryWasWritten) {
  ScratchFolder folder;
  WriteWholeFile(folder.File("image.bin"), std::string(256, 'x'));
  ASSERT_EQ(
      RunSim(folder.path(), {"--sim-pnp=44", "--format=ihex", "-r", "0-ff", "-image.hex"}).status,
      0);
  const struct Case {
    std::vector<std::string> command;
    char written;  // the value every word written holds; 0: not compared
  } cases[] = {{{"-w", "0-ff", "5a"}, '\x5a'},
               {{"-w", "-image.bin"}, 'x'},
               {{"-w", "0-ff", "-image.bin"}, 'x'},
               {{"--verify", "-w", "0-ff", "5a"}, '\x5a'},
               {{"--format=ihex", "-w", "-image.hex"}, 0}};
  const std::regex message(
      "ombrel: interrupted by Interrupt; the data register's low nibble is set back, its "
      "other bits are 0; the memory was partly written, at least through address ([0-9a-f]+)\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command[c.command.size() - 1]);
    const std::string before(256, '\x01');
    WriteWholeFile(folder.File("sram.bin"), before);
    const std::string log = folder.File("port.log");
    std::remove(log.c_str());
    std::vector<std::string> arguments{"--sim-pnp=44", "--sim-sram=" + folder.File("sram.bin"),
                                       "--sim-log=" + log, "--sim-fault=hang-after=200"};
    arguments.insert(arguments.end(), c.command.begin(), c.command.end());
    SimProcess run(folder.path(), arguments);
    // The signal comes once the module has gone silent, its first frames
    // out: the run is then in the wait that ends the frame.
    ASSERT_TRUE(run.WaitUntil([&] { return PollsOnlyAtTheEnd(log); })) << run.Wait().err;
    kill(run.pid(), SIGINT);
    const RunResult result = run.Wait();
    EXPECT_EQ(result.status, 128 + SIGINT);
    std::smatch found;
    ASSERT_TRUE(std::regex_match(result.err, found, message)) << result.err;
    const size_t last = std::stoul(found[1].str(), nullptr, 16);
    ASSERT_LT(last, 255u);
    if (c.written == 0) continue;
    const std::string memory = ReadWholeFile(folder.File("sram.bin"));
    EXPECT_EQ(memory.substr(0, last + 1), std::string(last + 1, c.written));
    EXPECT_EQ(memory.substr(last + 1), before.substr(last + 1));
  }
}

// A huge sparse file is refused at its first line, with little memory.
TEST(InterruptRunTest, HugeSparseTextImageIsRefusedAtOnce) {
  ScratchFolder folder;
  if (truncate((WriteWholeFile(folder.File("huge"), ""), folder.File("huge")).c_str(),
               int64_t{1} << 36) != 0) {
    GTEST_SKIP() << "no sparse file of 64 GiB here: " << std::strerror(errno);
  }
#if defined(__SANITIZE_ADDRESS__) || defined(OMBREL_UNDER_EMULATOR)
  // AddressSanitizer and qemu-user reserve more than any limit allows.
  const uint64_t limit = 0;
#else
  const uint64_t limit = uint64_t{256} << 20;
#endif
  for (const char* format : {"--format=ihex", "--format=srec", "--format=mem"}) {
    SCOPED_TRACE(format);
    const RunResult result =
        SimProcess(folder.path(), {"--sim-pnp=44", "--sim-sram=none", format, "-w", "-huge"}, {},
                   limit)
            .Wait();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "ombrel: huge line 1: the line is longer than 16 MiB, which no image needs\n");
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

// Starts ombrel-sim with standard output (and, with `errorToo`, standard
// error) into a pipe whose reader never reads; standard error otherwise
// into `errPath`. `readEnd` keeps the reader there.
pid_t StartIntoAStuckPipe(const std::vector<std::string>& arguments, bool errorToo,
                          const std::string& errPath, int& readEnd) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return -1;
  std::vector<std::string> words{OMBREL_SIM_PATH};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(ends[1], STDOUT_FILENO);
    const int err = errorToo ? ends[1] : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(ends[1]);
  readEnd = ends[0];
  return pid;
}

// A reader that stopped reading holds the run in its write to standard
// output (or error) once the pipe is full; INT and TERM end it there, and
// the run gives up the board at once: the next run gets it without waiting.
TEST(InterruptRunTest, SignalWhileStandardOutputWaitsForItsReaderEndsTheRun) {
  for (const bool errorToo : {false, true}) {
    for (const int signalNumber : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(std::string(errorToo ? "both streams " : "standard output ") +
                   strsignal(signalNumber));
      ScratchFolder folder;
      const std::string sram = folder.File("sram.bin");
      int reader = -1;
      const pid_t pid = StartIntoAStuckPipe({"--sim-pnp=9c", "--sim-sram=" + sram, "-r", "0-7ffff"},
                                            errorToo, folder.File("err"), reader);
      ASSERT_GT(pid, 0);
      while (!SleepsOnAFullPipe(pid, reader)) std::this_thread::yield();
      kill(pid, signalNumber);
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      close(reader);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 128 + signalNumber);
      if (!errorToo) {
        EXPECT_EQ(ReadWholeFile(folder.File("err")),
                  std::string("ombrel: interrupted by ") + strsignal(signalNumber) + "\n");
      }
      const RunResult next =
          RunSim(folder.path(), {"--sim-pnp=9c", "--sim-sram=" + sram, "-r", "5"});
      EXPECT_EQ(next.status, 0);
      EXPECT_EQ(next.err, "");
    }
  }
}

// A signal whose handler ran just before a FIFO's open began (the open
// then waits with no signal pending) still ends the wait.
TEST(InterruptRunTest, SignalJustBeforeAFifosOpenEndsTheRun) {
  if (std::string(OMBREL_SIGNAL_SHIM).empty()) {
    GTEST_SKIP() << "a static or emulated ombrel-sim takes no preloaded library";
  }
  const std::vector<std::string> commands[] = {
      {"-r", "0-f", "-ff"}, {"-w", "-ff"}, {"--report=ff", "-r", "41"}};
  const char* const sanitizer = std::getenv("ASAN_OPTIONS");
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command.front() + " " + command.back());
    ScratchFolder folder;
    ASSERT_EQ(mkfifo(folder.File("ff").c_str(), 0600), 0);
    std::vector<std::string> arguments{"--sim-pnp=44", "--sim-sram=none"};
    arguments.insert(arguments.end(), command.begin(), command.end());
    // The sanitizers' runtime need not come first when the shim is preloaded.
    const RunResult result = RunSim(
        folder.path(), arguments,
        {{"LD_PRELOAD", OMBREL_SIGNAL_SHIM},
         {"OMBREL_SIGNAL_BEFORE_OPEN", "ff"},
         {"ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":verify_asan_link_order=0"}});
    EXPECT_EQ(result.status, 128 + SIGTERM);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "ombrel: interrupted by Terminated\n");
  }
}

// SIGALRM that another process sends while a run waits its turn ends the
// run as every ending signal does, unless the run started with it ignored
// (a script's trap '' ALRM): then the run waits on and gets its turn.
TEST(InterruptRunTest, AlarmSentWhileARunWaitsItsTurn) {
  const std::string waitingNotice = "ombrel: waiting for another run on the simulated board\n";
  struct Case {
    const char* name;
    bool ignoredAtStart;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"caught", false, 128 + SIGALRM, "",
       waitingNotice +
           "ombrel: interrupted while waiting for another run on the simulated board\n"},
      {"ignored at start", true, 0, "Address 5 - 0\n", waitingNotice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    const std::string sram = folder.File("sram.bin");
    ASSERT_EQ(RunSim(folder.path(), {"--sim-pnp=44", "--sim-sram=" + sram, "-r", "5"}).status, 0);
    const int held = open(sram.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_TRUE(LockLikeARun(held));
    // An ignored signal stays ignored in the program a child starts.
    if (c.ignoredAtStart) std::signal(SIGALRM, SIG_IGN);
    SimProcess run(folder.path(), {"--sim-pnp=44", "--sim-sram=" + sram, "-r", "5"});
    std::signal(SIGALRM, SIG_DFL);
    EXPECT_TRUE(run.WaitForError(waitingNotice));
    kill(run.pid(), SIGALRM);
    // An ignored signal is dropped as it is sent: the turn comes after it.
    if (c.ignoredAtStart) close(held);
    const RunResult result = run.Wait();
    if (!c.ignoredAtStart) close(held);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
}

// An image pipe whose reader quits before it took the image (larger than
// the pipe holds) ends the run as standard output's does:
// silently, with 128 + SIGPIPE.
TEST(InterruptRunTest, ImagePipeWhoseReaderQuitsEndsTheRunSilently) {
  ScratchFolder folder;
  const std::string script = folder.File("pipe.sh");
  WriteWholeFile(script,
                 std::string("set -o pipefail\n") + OMBREL_SIM_PATH +
                     " --sim-pnp=9c --sim-sram=none -r 0-7ffff -/dev/fd/3 3>&1 >/dev/null 2>" +
                     folder.File("err") + " | head -c 1 >/dev/null\n");
  const int status = std::system(("bash " + script).c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGPIPE);
  EXPECT_EQ(ReadWholeFile(folder.File("err")), "");
}

}  // namespace
}  // namespace ombrel::test
