// The lock files and device turns that keep our runs on one port apart, and
// what the kernel lists as a port's holder.
#include "port/linux/port_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "common/interrupt_signal.h"
#include "common/run_failure.h"
#include "port/linux/device_turn.h"
#include "port/linux/port_holder.h"
#include "sim_runner.h"
#include "standard_error_pipe.h"

namespace ombrel::test {
namespace {

constexpr const char* kName = "0x378 (direct I/O)";
constexpr const char* kDeviceName = "/dev/parport0";

// What a child takes and holds: a lock object of either kind.
using Take = std::function<std::shared_ptr<void>()>;

// How long a child holds what it took: until the test releases it (or
// kills it), or not at all.
enum class Hold { kUntilReleased, kNot };

// A forked process that takes what `take` gives, then writes one byte to
// `ready` and holds it as `hold` says. Its standard error goes to a pipe.
// Exits with the status a run would have. The test waits for events only:
// the byte, a line on standard error, the child's end.
class LockingChild {
 public:
  LockingChild(const Take& take, Hold hold) {
    int errPipe[2], readyPipe[2], releasePipe[2];
    if (pipe(errPipe) != 0 || pipe(readyPipe) != 0 || pipe(releasePipe) != 0) {
      throw std::runtime_error("pipe");
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(errPipe[1], STDERR_FILENO);
      // The pipes of children made before this one stay theirs alone, so
      // that a release reaches its child at once.
      for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd) {
        if (fd != readyPipe[1] && fd != releasePipe[0]) close(fd);
      }
      CatchInterrupts();
      int status = 0;
      try {
        const std::shared_ptr<void> held = take();
        if (write(readyPipe[1], "r", 1) != 1) status = 99;
        char byte = 0;
        // The test's end of the pipe closes when it releases the child.
        while (hold == Hold::kUntilReleased && read(releasePipe[0], &byte, 1) < 0) {
        }
      } catch (const RunFailure& failure) {
        std::fprintf(stderr, "ombrel: %s\n", failure.what());
        status = failure.status();
      }
      std::fflush(stderr);
      _exit(status);
    }
    close(errPipe[1]);
    close(readyPipe[1]);
    close(releasePipe[0]);
    err_ = errPipe[0];
    ready_ = readyPipe[0];
    release_ = releasePipe[1];
  }
  // The lock of `base` in `folder`, as direct access takes it.
  LockingChild(const std::string& folder, uint32_t base, Hold hold)
      : LockingChild(
            [folder, base] { return std::make_shared<port::PortLock>(folder, base, kName); },
            hold) {}
  ~LockingChild() {
    if (!reaped_) Wait();
  }

  // Whether the child has taken its lock, waiting until it has or has
  // ended (`now`: without waiting).
  bool Holds(bool now = false) {
    pollfd entry{ready_, POLLIN, 0};
    char byte = 0;
    return poll(&entry, 1, now ? 0 : -1) == 1 && read(ready_, &byte, 1) == 1;
  }
  // Lets the child end, with what it holds.
  void Release() {
    if (release_ >= 0) close(release_);
    release_ = -1;
  }
  // Reads standard error until it holds `text`; false when the child ended first.
  bool WaitForError(const std::string& text) {
    char buffer[256];
    while (err.find(text) == std::string::npos) {
      const ssize_t n = read(err_, buffer, sizeof buffer);
      if (n <= 0) return false;
      err.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }
  pid_t pid() const { return pid_; }

  RunResult Wait() {
    Release();
    RunResult result;
    char buffer[256];
    for (ssize_t n; (n = read(err_, buffer, sizeof buffer)) > 0;) {
      err.append(buffer, static_cast<size_t>(n));
    }
    result.err = err;
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    close(err_);
    close(ready_);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
  }

 private:
  std::string err;  // standard error read so far
  pid_t pid_ = -1;
  int err_ = -1;
  int ready_ = -1;
  int release_ = -1;
  bool reaped_ = false;
};

// A turn on byte `slot` of the node `path`, as a ppdev claim or an adapter
// takes it; a regular file stands in for the device node.
Take DeviceTurnOn(const std::string& path, int slot = 0) {
  return [path, slot] { return std::make_shared<port::DeviceTurn>(path, slot, kDeviceName); };
}

// A user who could open the lock file, even to read it, could hold a lock
// on it (a read lock keeps a run's write lock waiting) and so the port:
// the file is its owner's alone, whatever the umask, and one of an older
// run (0644) is made so.
TEST(PortLockTest, OnlyItsOwnerMayOpenIt) {
  ScratchFolder folder;
  const std::string path = folder.File("ombrel-0x378.lock");
  EXPECT_EQ(port::PortLockPath(folder.path(), 0x378), path);
  EXPECT_EQ(port::PortLockPath("/run/lock", 0xd010), "/run/lock/ombrel-0xd010.lock");
  const mode_t previous = umask(0);
  { const port::PortLock lock(folder.path(), 0x378, kName); }
  umask(previous);
  struct stat info {};
  ASSERT_EQ(lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  // A second run opens the file that is there; an older run's is set right.
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  EXPECT_NO_THROW(port::PortLock(folder.path(), 0x378, kName));
  ASSERT_EQ(lstat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  if (geteuid() != 0) GTEST_SKIP() << "the second user's open needs root to start it";
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
  const std::string second = "setpriv --reuid=" + std::to_string(kSecondUser) +
                             " --regid=" + std::to_string(kSecondUser) + " --clear-groups ";
  for (const char* open : {"3<", "3>>"}) {
    SCOPED_TRACE(open);
    const int status =
        std::system((second + "sh -c 'exec " + open + path + "' 2>/dev/null").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
  }
}

TEST(PortLockTest, RefusesWhatIsNoPlainLockFile) {
  ScratchFolder folder;
  const std::string path = folder.File("ombrel-0x378.lock");
  const std::string target = folder.File("precious");
  WriteWholeFile(target, "keep");
  struct Case {
    const char* name;
    std::function<void()> plant;
    const char* phrase;
  } cases[] = {
      {"symbolic link", [&] { std::filesystem::create_symlink(target, path); },
       "cannot open the lock file"},
      {"second name", [&] { std::filesystem::create_hard_link(target, path); },
       "is not a regular file with one name"},
      {"fifo", [&] { mkfifo(path.c_str(), 0644); }, "is not a regular file with one name"},
      {"folder", [&] { std::filesystem::create_directory(path); },
       "is not a regular file with one name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant();
    try {
      const port::PortLock lock(folder.path(), 0x378, kName);
      ADD_FAILURE() << "locked";
    } catch (const RunFailure& failure) {
      EXPECT_NE(std::string(failure.what()).find(c.phrase), std::string::npos) << failure.what();
      EXPECT_NE(std::string(failure.what()).find(path), std::string::npos) << failure.what();
    }
    std::filesystem::remove(path);
    EXPECT_EQ(ReadWholeFile(target), "keep");
  }
  try {
    const port::PortLock lock(folder.File("missing"), 0x378, kName);
    ADD_FAILURE() << "locked";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(std::string(failure.what()),
              "cannot create the lock file " + folder.File("missing") +
                  "/ombrel-0x378.lock of 0x378 (direct I/O): No such file or directory");
  }
}

TEST(PortLockTest, ASecondRunOnThePortWaitsWithANotice) {
  ScratchFolder folder;
  LockingChild first(folder.path(), 0x378, Hold::kUntilReleased);
  ASSERT_TRUE(first.Holds());
  LockingChild second(folder.path(), 0x378, Hold::kNot);
  ASSERT_TRUE(second.WaitForError("ombrel: waiting for another run on 0x378 (direct I/O)\n"));
  EXPECT_FALSE(second.Holds(true));
  EXPECT_EQ(first.Wait().status, 0);
  EXPECT_TRUE(second.Holds());
  const RunResult waited = second.Wait();
  EXPECT_EQ(waited.status, 0);
  EXPECT_EQ(waited.err, "ombrel: waiting for another run on 0x378 (direct I/O)\n");
}

TEST(PortLockTest, RunsOnAnotherPortDoNotWait) {
  ScratchFolder folder;
  LockingChild first(folder.path(), 0x378, Hold::kUntilReleased);
  ASSERT_TRUE(first.Holds());
  LockingChild other(folder.path(), 0x278, Hold::kNot);
  EXPECT_TRUE(other.Holds());
  const RunResult result = other.Wait();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
}

TEST(PortLockTest, InterruptWhileWaitingEndsTheRun) {
  ScratchFolder folder;
  LockingChild first(folder.path(), 0x378, Hold::kUntilReleased);
  ASSERT_TRUE(first.Holds());
  LockingChild second(folder.path(), 0x378, Hold::kNot);
  ASSERT_TRUE(second.WaitForError("ombrel: waiting for another run on 0x378 (direct I/O)\n"));
  kill(second.pid(), SIGINT);
  const RunResult interrupted = second.Wait();
  EXPECT_EQ(interrupted.status, 130);
  EXPECT_EQ(interrupted.err,
            "ombrel: waiting for another run on 0x378 (direct I/O)\n"
            "ombrel: interrupted while waiting for another run on 0x378 (direct I/O)\n");
  kill(first.pid(), SIGKILL);
}

TEST(PortLockTest, AHolderKilledOutrightFreesTheLock) {
  ScratchFolder folder;
  WriteWholeFile(folder.File("node"), "");
  const Take takes[] = {
      [&] { return std::make_shared<port::PortLock>(folder.path(), 0, kName); },
      DeviceTurnOn(folder.File("node")),
  };
  for (const Take& take : takes) {
    SCOPED_TRACE(&take == &takes[0] ? "lock file" : "device turn");
    LockingChild first(take, Hold::kUntilReleased);
    ASSERT_TRUE(first.Holds());
    kill(first.pid(), SIGKILL);
    EXPECT_EQ(first.Wait().status, 128 + SIGKILL);
    LockingChild second(take, Hold::kNot);
    EXPECT_TRUE(second.Holds());
    const RunResult result = second.Wait();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
  }
}

// The program around a wait (a lab script that embeds the library) keeps
// its own alarm: what SIGALRM does and the real-time timer it set are the
// same while a run waits over a second for its turn and after it, and an
// alarm that comes to the waiting thread meanwhile is its handler's alone.
std::atomic<int> hostAlarms = 0;
extern "C" void CountHostAlarm(int /*signalNumber*/) {
  hostAlarms = hostAlarms + 1;
}

struct AlarmSetting {
  void (*handler)(int) = nullptr;
  int flags = 0;
  itimerval timer{};
};

AlarmSetting AlarmNow() {
  AlarmSetting setting;
  struct sigaction action {};
  sigaction(SIGALRM, nullptr, &action);
  setting.handler = action.sa_handler;
  setting.flags = action.sa_flags;
  getitimer(ITIMER_REAL, &setting.timer);
  return setting;
}

TEST(PortLockTest, AWaitLeavesTheProcesssAlarmAndTimerAlone) {
  ScratchFolder folder;
  LockingChild first(folder.path(), 0x378, Hold::kUntilReleased);
  ASSERT_TRUE(first.Holds());
  // As a script's handler is: without SA_RESTART, so that it cuts calls short.
  struct sigaction own {};
  struct sigaction before {};
  own.sa_handler = CountHostAlarm;
  sigemptyset(&own.sa_mask);
  sigaction(SIGALRM, &own, &before);
  const itimerval hourly{{3600, 0}, {3600, 0}};
  setitimer(ITIMER_REAL, &hourly, nullptr);
  const pthread_t waiter = pthread_self();
  StandardErrorPipe err;
  AlarmSetting during;
  std::thread watcher([&] {
    if (err.WaitFor("ombrel: waiting for another run on 0x378 (direct I/O)\n")) {
      during = AlarmNow();
      if (during.handler == CountHostAlarm) {
        pthread_kill(waiter, SIGALRM);
        while (hostAlarms == 0) std::this_thread::yield();
      }
    }
    first.Release();
  });
  EXPECT_NO_THROW(port::PortLock(folder.path(), 0x378, kName));
  watcher.join();
  const AlarmSetting after = AlarmNow();
  const itimerval stopped{};
  setitimer(ITIMER_REAL, &stopped, nullptr);
  sigaction(SIGALRM, &before, nullptr);
  EXPECT_EQ(err.Close(), "ombrel: waiting for another run on 0x378 (direct I/O)\n");
  EXPECT_EQ(hostAlarms, 1);
  for (const AlarmSetting& setting : {during, after}) {
    SCOPED_TRACE(&setting == &during ? "while waiting" : "after the wait");
    EXPECT_EQ(setting.handler, CountHostAlarm);
    EXPECT_EQ(setting.flags & (SA_SIGINFO | SA_RESTART), 0);
    EXPECT_EQ(setting.timer.it_interval.tv_sec, 3600);
    EXPECT_GT(setting.timer.it_value.tv_sec, 0);  // still running
  }
  EXPECT_EQ(first.Wait().status, 0);
}

// Two waits in two threads of one process (two boards of one script), on a
// lock file and on a device node: each gets its turn when its own holder
// lets go, the other waiting on, and each says it waits once.
TEST(PortLockTest, TwoThreadsWaitEachForItsOwnTurn) {
  ScratchFolder folder;
  const std::string node = folder.File("node");
  WriteWholeFile(node, "");
  LockingChild portHolder(folder.path(), 0x378, Hold::kUntilReleased);
  LockingChild nodeHolder(DeviceTurnOn(node), Hold::kUntilReleased);
  ASSERT_TRUE(portHolder.Holds());
  ASSERT_TRUE(nodeHolder.Holds());
  const std::string portNotice = "ombrel: waiting for another run on 0x378 (direct I/O)\n";
  const std::string nodeNotice = "ombrel: waiting for another run on /dev/parport0\n";
  StandardErrorPipe err;
  std::atomic<bool> portTaken = false, nodeTaken = false;
  std::thread portWaiter([&] {
    EXPECT_NO_THROW(port::PortLock(folder.path(), 0x378, kName));
    portTaken = true;
  });
  std::thread nodeWaiter([&] {
    EXPECT_NO_THROW(port::DeviceTurn(node, 0, kDeviceName));
    nodeTaken = true;
  });
  EXPECT_TRUE(err.WaitFor(portNotice));
  EXPECT_TRUE(err.WaitFor(nodeNotice));
  EXPECT_FALSE(portTaken || nodeTaken);
  nodeHolder.Release();
  nodeWaiter.join();
  EXPECT_FALSE(portTaken);
  portHolder.Release();
  portWaiter.join();
  const std::string written = err.Close();
  EXPECT_TRUE(written == portNotice + nodeNotice || written == nodeNotice + portNotice) << written;
  EXPECT_EQ(portHolder.Wait().status, 0);
  EXPECT_EQ(nodeHolder.Wait().status, 0);
}

// A file another user made under the lock's name could be replaced by that
// user while a run holds it: refused, whatever its mode. Only root can give
// a file to another user, as CI runs the tests.
TEST(PortLockTest, RefusesTheFileOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give a lock file to another user";
  ScratchFolder folder;
  const std::string path = folder.File("ombrel-0x378.lock");
  for (const mode_t mode : {0600, 0644}) {
    SCOPED_TRACE(mode);
    WriteWholeFile(path, "");
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    ASSERT_EQ(chown(path.c_str(), 4242, 4242), 0);
    try {
      const port::PortLock lock(folder.path(), 0x378, kName);
      ADD_FAILURE() << "locked";
    } catch (const RunFailure& failure) {
      EXPECT_EQ(std::string(failure.what()),
                "the lock file " + path +
                    " of 0x378 (direct I/O) belongs to user 4242, not to you or root; remove it "
                    "or ask the administrator to");
    }
    std::filesystem::remove(path);
  }
  // Root's own file is taken.
  WriteWholeFile(path, "");
  EXPECT_NO_THROW(port::PortLock(folder.path(), 0x378, kName));
}

// Every name of one node is one inode: runs wait for each other whichever
// name they were given, and not for a run on the other channel.
TEST(DeviceTurnTest, RunsOnOneNodeTakeTurnsUnderEveryName) {
  ScratchFolder folder;
  const std::string node = folder.File("node");
  WriteWholeFile(node, "");
  std::filesystem::create_hard_link(node, folder.File("second-name"));
  std::filesystem::create_symlink(node, folder.File("link"));
  for (const char* name : {"node", "second-name", "link"}) {
    SCOPED_TRACE(name);
    LockingChild first(DeviceTurnOn(node), Hold::kUntilReleased);
    ASSERT_TRUE(first.Holds());
    LockingChild otherChannel(DeviceTurnOn(node, 1), Hold::kNot);
    EXPECT_TRUE(otherChannel.Holds());
    LockingChild second(DeviceTurnOn(folder.File(name)), Hold::kNot);
    ASSERT_TRUE(second.WaitForError("ombrel: waiting for another run on /dev/parport0\n"));
    EXPECT_FALSE(second.Holds(true));
    EXPECT_EQ(first.Wait().status, 0);
    EXPECT_TRUE(second.Holds());
    EXPECT_EQ(otherChannel.Wait().err, "");
    const RunResult waited = second.Wait();
    EXPECT_EQ(waited.status, 0);
    EXPECT_EQ(waited.err, "ombrel: waiting for another run on /dev/parport0\n");
  }
}

// The turn belongs to its own open: the holder's other opens of the node
// (libusb's, a claim cut short and opened afresh) close without ending it.
TEST(DeviceTurnTest, OtherOpensOfTheNodeCloseWithoutEndingTheTurn) {
  ScratchFolder folder;
  const std::string node = folder.File("node");
  WriteWholeFile(node, "");
  const Take takeThenReopen = [node]() -> std::shared_ptr<void> {
    auto turn = std::make_shared<port::DeviceTurn>(node, 0, kDeviceName);
    close(open(node.c_str(), O_RDWR | O_CLOEXEC));
    return turn;
  };
  LockingChild first(takeThenReopen, Hold::kUntilReleased);
  ASSERT_TRUE(first.Holds());
  LockingChild second(DeviceTurnOn(node), Hold::kNot);
  ASSERT_TRUE(second.WaitForError("ombrel: waiting for another run on /dev/parport0\n"));
  EXPECT_FALSE(second.Holds(true));
  EXPECT_EQ(first.Wait().status, 0);
  EXPECT_EQ(second.Wait().status, 0);
}

TEST(DeviceTurnTest, InterruptWhileWaitingEndsTheRun) {
  ScratchFolder folder;
  const std::string node = folder.File("node");
  WriteWholeFile(node, "");
  LockingChild first(DeviceTurnOn(node), Hold::kUntilReleased);
  ASSERT_TRUE(first.Holds());
  LockingChild second(DeviceTurnOn(node), Hold::kNot);
  ASSERT_TRUE(second.WaitForError("ombrel: waiting for another run on /dev/parport0\n"));
  kill(second.pid(), SIGINT);
  const RunResult interrupted = second.Wait();
  EXPECT_EQ(interrupted.status, 130);
  EXPECT_EQ(interrupted.err,
            "ombrel: waiting for another run on /dev/parport0\n"
            "ombrel: interrupted while waiting for another run on /dev/parport0\n");
  kill(first.pid(), SIGKILL);
}

// No lock is ever done without: a node that cannot be opened ends the run.
TEST(DeviceTurnTest, ANodeThatCannotBeOpenedEndsTheRun) {
  ScratchFolder folder;
  try {
    const port::DeviceTurn turn(folder.File("missing"), 0, kDeviceName);
    ADD_FAILURE() << "taken";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(std::string(failure.what()), "cannot open " + folder.File("missing") +
                                               " to take turns on it: No such file or directory");
    EXPECT_EQ(failure.status(), 1);
  }
}

TEST(PortHolderTest, TheNameTheKernelListsOrNone) {
  ScratchFolder proc;
  struct Case {
    const char* name;
    const char* active;  // nullptr: no such file
    const char* holder;
  } cases[] = {
      {"free", "none\n", ""}, {"printer driver", "lp\n", "lp"}, {"ppdev", "ppdev1\n", "ppdev1"},
      {"empty", "", ""},      {"no file", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(proc.File("parport1"));
    std::filesystem::create_directories(proc.File("parport1/devices"));
    if (c.active != nullptr) WriteWholeFile(proc.File("parport1/devices/active"), c.active);
    EXPECT_EQ(port::PortHolder(proc.path(), 1), c.holder);
  }
  EXPECT_EQ(port::PortHolder(proc.path(), 0), "");
}

}  // namespace
}  // namespace ombrel::test
