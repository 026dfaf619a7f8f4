// The lock files that keep our runs on one port apart, and what the kernel
// lists as a port's holder.
#include "port/linux/port_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "common/interrupt_signal.h"
#include "common/run_failure.h"
#include "port/linux/port_holder.h"
#include "sim_runner.h"

namespace ombrel::test {
namespace {

constexpr const char* kName = "0x378 (direct I/O)";
constexpr const char* kDeviceName = "/dev/parport0";

// Which lock a child takes: a base's, as direct access does, or a ppdev
// device's, as a claim does first (TakeIfPossible, number = the port's).
enum class LockKind { kBase, kDevice };

// A forked process that takes the lock for `base` in `folder`, then writes
// one byte to `ready` and holds the lock for `holdMs`. Its standard error
// goes to a pipe. Exits with the status a run would have; 98 when a device
// lock could not be had.
class LockingChild {
 public:
  LockingChild(const std::string& folder, uint32_t base, int holdMs,
               LockKind kind = LockKind::kBase) {
    int errPipe[2], readyPipe[2];
    if (pipe(errPipe) != 0 || pipe(readyPipe) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(errPipe[1], STDERR_FILENO);
      close(errPipe[0]);
      close(readyPipe[0]);
      CatchInterrupts();
      int status = 0;
      try {
        std::unique_ptr<port::PortLock> lock;
        if (kind == LockKind::kBase) {
          lock = std::make_unique<port::PortLock>(folder, base, kName);
        } else {
          lock = port::PortLock::TakeIfPossible(port::DeviceLockPath(folder, base), kDeviceName);
        }
        if (lock == nullptr) status = 98;
        if (write(readyPipe[1], "r", 1) != 1) status = 99;
        std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
      } catch (const RunFailure& failure) {
        std::fprintf(stderr, "ombrel: %s\n", failure.what());
        status = failure.status();
      }
      std::fflush(stderr);
      _exit(status);
    }
    close(errPipe[1]);
    close(readyPipe[1]);
    err_ = errPipe[0];
    ready_ = readyPipe[0];
  }
  ~LockingChild() {
    if (!reaped_) Wait();
  }

  // Whether the child holds the lock within `ms`.
  bool Holds(int ms) {
    pollfd entry{ready_, POLLIN, 0};
    char byte = 0;
    return poll(&entry, 1, ms) == 1 && read(ready_, &byte, 1) == 1;
  }
  pid_t pid() const { return pid_; }

  RunResult Wait() {
    RunResult result;
    char buffer[256];
    for (ssize_t n; (n = read(err_, buffer, sizeof buffer)) > 0;) {
      result.err.append(buffer, static_cast<size_t>(n));
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    close(err_);
    close(ready_);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
  }

 private:
  pid_t pid_ = -1;
  int err_ = -1;
  int ready_ = -1;
  bool reaped_ = false;
};

TEST(PortLockTest, CreatedReadableByEveryUserWhateverTheUmask) {
  ScratchFolder folder;
  EXPECT_EQ(port::PortLockPath(folder.path(), 0x378), folder.File("ombrel-0x378.lock"));
  EXPECT_EQ(port::PortLockPath("/run/lock", 0xd010), "/run/lock/ombrel-0xd010.lock");
  const mode_t previous = umask(077);
  { const port::PortLock lock(folder.path(), 0x378, kName); }
  umask(previous);
  struct stat info {};
  ASSERT_EQ(lstat(folder.File("ombrel-0x378.lock").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  // A second run opens the file that is there.
  EXPECT_NO_THROW(port::PortLock(folder.path(), 0x378, kName));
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
  LockingChild first(folder.path(), 0x378, 1500);
  ASSERT_TRUE(first.Holds(5000));
  LockingChild second(folder.path(), 0x378, 0);
  EXPECT_FALSE(second.Holds(1200));
  EXPECT_TRUE(second.Holds(5000));
  EXPECT_EQ(first.Wait().status, 0);
  const RunResult waited = second.Wait();
  EXPECT_EQ(waited.status, 0);
  EXPECT_EQ(waited.err, "ombrel: waiting for another run on 0x378 (direct I/O)\n");
}

TEST(PortLockTest, RunsOnAnotherPortDoNotWait) {
  ScratchFolder folder;
  LockingChild first(folder.path(), 0x378, 1500);
  ASSERT_TRUE(first.Holds(5000));
  LockingChild other(folder.path(), 0x278, 0);
  EXPECT_TRUE(other.Holds(1000));
  const RunResult result = other.Wait();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
}

TEST(PortLockTest, InterruptWhileWaitingEndsTheRun) {
  ScratchFolder folder;
  LockingChild first(folder.path(), 0x378, 3000);
  ASSERT_TRUE(first.Holds(5000));
  LockingChild second(folder.path(), 0x378, 0);
  EXPECT_FALSE(second.Holds(1300));
  kill(second.pid(), SIGINT);
  const RunResult interrupted = second.Wait();
  EXPECT_EQ(interrupted.status, 130);
  EXPECT_EQ(interrupted.err,
            "ombrel: waiting for another run on 0x378 (direct I/O)\n"
            "ombrel: interrupted while waiting for another run on 0x378 (direct I/O)\n");
  kill(first.pid(), SIGKILL);
}

TEST(PortLockTest, AHolderKilledOutrightFreesTheLock) {
  for (const LockKind kind : {LockKind::kBase, LockKind::kDevice}) {
    SCOPED_TRACE(kind == LockKind::kBase ? "base" : "device");
    ScratchFolder folder;
    LockingChild first(folder.path(), 0, 60000, kind);
    ASSERT_TRUE(first.Holds(5000));
    kill(first.pid(), SIGKILL);
    EXPECT_EQ(first.Wait().status, 128 + SIGKILL);
    LockingChild second(folder.path(), 0, 0, kind);
    EXPECT_TRUE(second.Holds(900));
    const RunResult result = second.Wait();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
  }
}

TEST(DeviceLockTest, OneFilePerDeviceNumberThatRunsWaitFor) {
  ScratchFolder folder;
  EXPECT_EQ(port::DeviceLockPath("/run/lock", 1), "/run/lock/ombrel-parport1.lock");
  LockingChild first(folder.path(), 1, 1500, LockKind::kDevice);
  ASSERT_TRUE(first.Holds(5000));
  LockingChild other(folder.path(), 0, 0, LockKind::kDevice);
  EXPECT_TRUE(other.Holds(900));
  LockingChild second(folder.path(), 1, 0, LockKind::kDevice);
  EXPECT_FALSE(second.Holds(1200));
  EXPECT_TRUE(second.Holds(5000));
  EXPECT_EQ(first.Wait().status, 0);
  EXPECT_EQ(other.Wait().err, "");
  const RunResult waited = second.Wait();
  EXPECT_EQ(waited.status, 0);
  EXPECT_EQ(waited.err, "ombrel: waiting for another run on /dev/parport0\n");
  struct stat info {};
  ASSERT_EQ(lstat(folder.File("ombrel-parport1.lock").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
}

// Where a ppdev run cannot have its lock it goes on without one, silently,
// and leaves whatever is under the name as it was.
TEST(DeviceLockTest, NoLockWithoutAWordWhereTheFileCannotBeHad) {
  ScratchFolder folder;
  const std::string path = port::DeviceLockPath(folder.path(), 0);
  const std::string target = folder.File("precious");
  WriteWholeFile(target, "keep");
  struct Case {
    const char* name;
    std::string folder;
    std::function<void()> plant;
  } cases[] = {
      {"missing folder", folder.File("missing"), [] {}},
      {"symbolic link", folder.path(), [&] { std::filesystem::create_symlink(target, path); }},
      {"second name", folder.path(), [&] { std::filesystem::create_hard_link(target, path); }},
      {"fifo", folder.path(), [&] { mkfifo(path.c_str(), 0644); }},
      {"folder", folder.path(), [&] { std::filesystem::create_directory(path); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant();
    LockingChild child(c.folder, 0, 0, LockKind::kDevice);
    EXPECT_TRUE(child.Holds(900));
    const RunResult result = child.Wait();
    EXPECT_EQ(result.status, 98);
    EXPECT_EQ(result.err, "");
    std::filesystem::remove(path);
    EXPECT_EQ(ReadWholeFile(target), "keep");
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
