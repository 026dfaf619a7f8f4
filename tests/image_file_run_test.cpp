// Whole runs of "-r range -file": how the image reaches its name, and what
// a failure part-way leaves behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "common/interrupt_signal.h"
#include "common/run_failure.h"
#include "sim_runner.h"
#include "transfer/image_file.h"

namespace ombrel::test {
namespace {

// The hidden files beside `name` that a killed run left behind.
std::vector<std::string> FilesBeside(const std::string& folder, const std::string& name) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string file = entry.path().filename().string();
    if (file.starts_with("." + name + ".ombrel-")) found.push_back(file);
  }
  return found;
}

// The value of an extended attribute, "" when the file has none.
std::string Attribute(const std::string& path, const char* name) {
  std::string value(4096, '\0');
  const ssize_t size = getxattr(path.c_str(), name, value.data(), value.size());
  value.resize(size < 0 ? 0 : static_cast<size_t>(size));
  return value;
}

// A 256-word module whose word k holds k.
class ImageFileRunTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string counting;
    for (int i = 0; i < 256; ++i) counting.push_back(static_cast<char>(i));
    WriteWholeFile(Sram(), counting);
    std::filesystem::create_directory(folder.File("other"));
  }
  std::vector<std::string> Read(const std::string& range, const std::string& file) const {
    return {"--sim-pnp=44", "--sim-sram=" + Sram(), "-r", range, "-" + file};
  }
  RunResult Run(const std::string& range, const std::string& file) const {
    return RunSim(folder.path(), Read(range, file));
  }
  std::string Sram() const { return folder.File("sram.bin"); }
  std::set<std::string> Names(const std::string& subfolder = "") const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.File(subfolder))) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with(".")) names.insert(name);
    }
    return names;
  }
  static mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
  }

  ScratchFolder folder;
};

TEST_F(ImageFileRunTest, ReplacedFileKeepsItsMode) {
  WriteWholeFile(folder.File("old.bin"), "precious");
  chmod(folder.File("old.bin").c_str(), 0640);
  const RunResult result = Run("41-43", "old.bin");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(ReadWholeFile(folder.File("old.bin")), "ABC");
  EXPECT_EQ(ModeOf(folder.File("old.bin")), 0640u);
  EXPECT_EQ(Names(), (std::set<std::string>{"old.bin", "other", "sram.bin"}));
}

// With a file-size limit the write fails part-way: the old image stays
// whole, a new one is removed, and nothing is left beside them.
TEST_F(ImageFileRunTest, WriteFailurePartWayLeavesTheOldImage) {
  WriteWholeFile(folder.File("old.bin"), "precious");
  for (const char* name : {"old.bin", "new.bin"}) {
    SCOPED_TRACE(name);
    const std::vector<std::string> arguments{"--sim-sram=none", "-r", "0-7fff",
                                             std::string("-") + name};
    const RunResult result = RunSimInShell(folder.path(), arguments, "ulimit -f 8;", "");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Reading from addresses 0 through 7fff\n");
    EXPECT_EQ(result.err, std::string("ombrel: cannot write ") + name + ": File too large\n");
  }
  EXPECT_EQ(ReadWholeFile(folder.File("old.bin")), "precious");
  EXPECT_EQ(Names(), (std::set<std::string>{"old.bin", "other", "sram.bin"}));
}

// Where a file cannot be replaced by a rename, it is written through its
// name, so every other name for it sees the new image.
TEST_F(ImageFileRunTest, FilesThatCannotBeRenamedOverAreWrittenInPlace) {
  WriteWholeFile(folder.File("linked.bin"), "precious");
  ASSERT_EQ(link(folder.File("linked.bin").c_str(), folder.File("other/twin.bin").c_str()), 0);
  EXPECT_EQ(Run("41-43", "linked.bin").status, 0);
  EXPECT_EQ(ReadWholeFile(folder.File("other/twin.bin")), "ABC");
  EXPECT_EQ(Names("other"), (std::set<std::string>{"twin.bin"}));
  EXPECT_EQ(Run("41-43", "/dev/null").status, 0);
}

// A link's target, in the link's folder or another one, is replaced by a
// rename in its own folder (a new file there, so a killed run leaves the
// old one whole); the links stay links.
TEST_F(ImageFileRunTest, LinkedTargetIsReplacedInItsOwnFolder) {
  WriteWholeFile(folder.File("other/far.bin"), "precious");
  ASSERT_EQ(symlink("other/far.bin", folder.File("far-link.bin").c_str()), 0);
  ASSERT_EQ(symlink("far-link.bin", folder.File("chain.bin").c_str()), 0);
  WriteWholeFile(folder.File("near.bin"), "precious");
  ASSERT_EQ(symlink("near.bin", folder.File("near-link.bin").c_str()), 0);
  const struct {
    const char* name;
    const char* target;
  } cases[] = {{"far-link.bin", "other/far.bin"},
               {"chain.bin", "other/far.bin"},
               {"near-link.bin", "near.bin"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    struct stat before {
    }, after{};
    ASSERT_EQ(stat(folder.File(c.target).c_str(), &before), 0);
    EXPECT_EQ(Run("41-43", c.name).status, 0);
    ASSERT_EQ(stat(folder.File(c.target).c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(ReadWholeFile(folder.File(c.target)), "ABC");
    EXPECT_TRUE(std::filesystem::is_symlink(folder.File(c.name)));
    WriteWholeFile(folder.File(c.target), "precious");
  }
  EXPECT_EQ(Names("other"), (std::set<std::string>{"far.bin"}));
  EXPECT_TRUE(FilesBeside(folder.File("other"), "far.bin").empty());
}

// The access control list and the user's extended attributes go with the
// new file; the group bits stay the list's mask. A list the folder's
// default gives a new file is not added to one that had none.
TEST_F(ImageFileRunTest, ReplacedFileKeepsItsAccessListAndAttributes) {
  const std::string file = folder.File("acl.bin");
  WriteWholeFile(file, "precious");
  if (std::system(("setfacl -m u:nobody:rw " + file + " 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "setfacl (the acl package) or this file system's access lists are missing";
  }
  if (setxattr(file.c_str(), "user.origin", "bench", 5, 0) != 0) {
    GTEST_SKIP() << "this file system keeps no user.* attributes: " << std::strerror(errno);
  }
  const std::string list = Attribute(file, "system.posix_acl_access");
  const mode_t mode = ModeOf(file);
  EXPECT_EQ(Run("41-43", "acl.bin").status, 0);
  EXPECT_EQ(ReadWholeFile(file), "ABC");
  EXPECT_EQ(Attribute(file, "system.posix_acl_access"), list);
  EXPECT_EQ(Attribute(file, "user.origin"), "bench");
  EXPECT_EQ(ModeOf(file), mode);
  // A folder's default list gives none to the file that replaces one without.
  ASSERT_EQ(std::system(("setfacl -d -m u:nobody:rwx " + folder.File("other")).c_str()), 0);
  WriteWholeFile(folder.File("other/plain.bin"), "precious");
  ASSERT_EQ(std::system(("setfacl -b " + folder.File("other/plain.bin")).c_str()), 0);
  chmod(folder.File("other/plain.bin").c_str(), 0640);
  EXPECT_EQ(Run("41-43", "other/plain.bin").status, 0);
  EXPECT_EQ(Attribute(folder.File("other/plain.bin"), "system.posix_acl_access"), "");
  EXPECT_EQ(ModeOf(folder.File("other/plain.bin")), 0640u);
}

// In a sticky folder anyone may write, a link whose owner is neither the
// run's user nor the folder's is not followed, dangling or not, whatever
// fs.protected_symlinks says on this machine: it could make the run create
// or replace a file wherever that link's owner chose.
TEST_F(ImageFileRunTest, AnotherUsersLinkInAStickyFolderIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "links of other users and a second user's run need root";
  const std::string sticky = folder.File("sticky");
  ASSERT_EQ(mkdir(sticky.c_str(), 0777), 0);
  ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
  WriteWholeFile(folder.File("kept.bin"), "precious");
  const auto plant = [&](const char* name, const std::string& target, uid_t owner) {
    const std::string link = sticky + "/" + name;
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), owner, owner), 0);
  };
  constexpr uid_t kThirdUser = 1;  // daemon: neither the runs' user nor the folder's owner
  plant("dangling", folder.File("created.bin"), kSecondUser);
  plant("map.png", folder.File("created.png"), kSecondUser);
  plant("existing", folder.File("kept.bin"), kSecondUser);
  plant("third", sticky + "/third-made.bin", kThirdUser);
  plant("roots", sticky + "/made-by-nobody.bin", 0);
  const struct {
    uid_t user;
    std::vector<std::string> command;
    bool followed;
  } cases[] = {
      {0, {"-r", "41-43", "-sticky/dangling"}, false},
      {0, {"-r", "41-43", "-sticky/existing"}, false},
      {0, {"--report=sticky/existing", "-r", "41"}, false},
      {0, {"--fail-map=sticky/map.png", "-t"}, false},
      {kSecondUser, {"-r", "41-43", "-sticky/third"}, false},
      // The folder's owner's link, and the user's own, are followed.
      {kSecondUser, {"-r", "41-43", "-sticky/roots"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.user) + " " + c.command.back());
    std::vector<std::string> arguments{"--sim-pnp=44", "--sim-sram=none", "--sim-data=a5"};
    arguments.insert(arguments.end(), c.command.begin(), c.command.end());
    const RunResult result = c.user == 0 ? RunSim(folder.path(), arguments)
                                         : RunSimAsUser(folder.path(), c.user, arguments);
    EXPECT_EQ(result.status, c.followed ? 0 : 1) << result.err;
    if (!c.followed) {
      EXPECT_NE(result.err.find("Permission denied"), std::string::npos) << result.err;
    }
  }
  EXPECT_FALSE(FileExists(folder.File("created.bin")));
  EXPECT_FALSE(FileExists(folder.File("created.png")));
  EXPECT_FALSE(FileExists(sticky + "/third-made.bin"));
  EXPECT_EQ(ReadWholeFile(folder.File("kept.bin")), "precious");
  EXPECT_EQ(ReadWholeFile(sticky + "/made-by-nobody.bin"), std::string(3, '\0'));
}

// A file mounted over its name cannot be renamed over (EBUSY): it is
// written in place, and the file it is a mount of gets the image.
TEST_F(ImageFileRunTest, BindMountedFileIsWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "a bind mount needs root";
  WriteWholeFile(folder.File("source.bin"), "precious");
  WriteWholeFile(folder.File("mounted.bin"), "");
  const std::string script = "cd " + folder.path() +
                             " && unshare -m sh -c 'mount --make-rprivate / && " +
                             "mount --bind source.bin mounted.bin || exit 77; " + OMBREL_SIM_PATH +
                             " --sim-pnp=44 --sim-sram=sram.bin -r 41-43 -mounted.bin >out 2>err'";
  const int status = std::system(script.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here (unshare -m)";
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadWholeFile(folder.File("err"));
  EXPECT_EQ(ReadWholeFile(folder.File("err")), "");
  EXPECT_EQ(ReadWholeFile(folder.File("source.bin")), "ABC");
  EXPECT_TRUE(FilesBeside(folder.path(), "mounted.bin").empty());
}

// As an ordinary open would: the link's target is created.
TEST_F(ImageFileRunTest, DanglingLinkCreatesItsTarget) {
  ASSERT_EQ(symlink("nowhere.bin", folder.File("dang.bin").c_str()), 0);
  ASSERT_EQ(symlink("other/far.bin", folder.File("far-dang.bin").c_str()), 0);
  RunResult result = Run("41-43", "dang.bin");
  EXPECT_EQ(result.out, "Reading from addresses 41 through 43\n");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(ReadWholeFile(folder.File("nowhere.bin")), "ABC");
  EXPECT_TRUE(std::filesystem::is_symlink(folder.File("dang.bin")));
  EXPECT_EQ(Run("44-45", "far-dang.bin").status, 0);
  EXPECT_EQ(ReadWholeFile(folder.File("other/far.bin")), "DE");
  // A refused range leaves no target behind.
  ASSERT_EQ(symlink("never.bin", folder.File("dang2.bin").c_str()), 0);
  result = Run("1f-10", "dang2.bin");
  EXPECT_EQ(result.status, 1);
  EXPECT_FALSE(FileExists(folder.File("never.bin")));
}

uint64_t SizeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

// Watches the size of the image and of any file beside it until one holds
// more than `floor` bytes and fewer than `whole`, and kills the writer
// there with SIGKILL; false when the run ended first.
bool KillInTheMiddle(SimProcess& run, const std::string& folder, const std::string& name,
                     uint64_t floor, uint64_t whole) {
  while (!run.Finished()) {
    std::vector<std::string> watched = FilesBeside(folder, name);
    watched.push_back(name);
    for (const std::string& file : watched) {
      const uint64_t size = SizeOf(folder + "/" + file);
      if (size > floor && size < whole) {
        kill(run.pid(), SIGKILL);
        return true;
      }
    }
    sched_yield();
  }
  return false;
}

// SIGKILL at a byte in the middle of a 2.9 MB image: the name holds the
// old image or none, never a part of the new one, and the next run to the
// same name removes what the killed one left beside it.
TEST_F(ImageFileRunTest, WriterKilledInTheMiddleLeavesTheOldImageOrNone) {
  auto reading = [](const std::string& file) {
    return std::vector<std::string>{"--sim-pnp=a4", "--sim-sram=none", "--format=ihex",
                                    "-r",           "0-fffff",         "-" + file};
  };
  ASSERT_EQ(RunSim(folder.path(), reading("whole.hex")).status, 0);
  const std::string whole = ReadWholeFile(folder.File("whole.hex"));
  for (const bool old : {false, true}) {
    SCOPED_TRACE(old ? "over an old image" : "a new image");
    bool caught = false;
    // The write takes milliseconds; a run that ends before it is seen is
    // started again.
    for (int attempt = 0; attempt < 50 && !caught; ++attempt) {
      std::filesystem::remove(folder.File("o.hex"));
      if (old) WriteWholeFile(folder.File("o.hex"), "OLD\n");
      SimProcess run(folder.path(), reading("o.hex"));
      const bool killed = KillInTheMiddle(run, folder.path(), "o.hex", 4, whole.size());
      const RunResult result = run.Wait();
      const bool exists = FileExists(folder.File("o.hex"));
      const std::string now = exists ? ReadWholeFile(folder.File("o.hex")) : "";
      if (now == whole) continue;
      EXPECT_TRUE(killed);
      EXPECT_EQ(result.status, 128 + SIGKILL);
      EXPECT_EQ(exists, old);
      EXPECT_TRUE(now == (old ? "OLD\n" : "")) << now.size() << " of " << whole.size() << " bytes";
      caught = true;
    }
    ASSERT_TRUE(caught) << "no run was killed in the middle of its image";
    EXPECT_EQ(FilesBeside(folder.path(), "o.hex").size(), 1u);
    EXPECT_EQ(RunSim(folder.path(), reading("o.hex")).status, 0);
    EXPECT_EQ(ReadWholeFile(folder.File("o.hex")), whole);
    EXPECT_EQ(FilesBeside(folder.path(), "o.hex"), std::vector<std::string>{});
  }
}

// A file beside that its writer still holds (its lock) is another run's
// work in progress and stays; one whose writer is gone is removed.
TEST_F(ImageFileRunTest, OnlyFilesBesideWhoseWriterIsGoneAreRemoved) {
  const std::string live = folder.File(".o.bin.ombrel-live0000");
  const std::string dead = folder.File(".o.bin.ombrel-dead0000");
  const std::string other = folder.File(".p.bin.ombrel-dead0000");
  for (const std::string& path : {live, dead, other}) WriteWholeFile(path, "part");
  const int held = open(live.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  EXPECT_EQ(Run("41-43", "o.bin").status, 0);
  EXPECT_EQ(ReadWholeFile(folder.File("o.bin")), "ABC");
  EXPECT_TRUE(FileExists(live));
  EXPECT_FALSE(FileExists(dead));
  EXPECT_TRUE(FileExists(other));
  close(held);
}

// A signal that comes while the image is being written does not stop it:
// the run ends as interrupted and says that the file was written whole.
TEST_F(ImageFileRunTest, SignalDuringTheFinalWriteSaysTheFileWasWrittenWhole) {
  WriteWholeFile(folder.File("old.bin"), "precious");
  transfer::OutputImage image;
  ASSERT_TRUE(image.Open(folder.File("old.bin")));
  NoteInterrupt(SIGINT);
  try {
    image.Replace(std::vector<uint8_t>{'A', 'B', 'C'});
    ADD_FAILURE() << "not interrupted";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.status(), 128 + SIGINT);
    EXPECT_EQ(failure.what(),
              "interrupted by Interrupt; " + folder.File("old.bin") + " was written whole");
  }
  ClearInterrupt();
  EXPECT_EQ(ReadWholeFile(folder.File("old.bin")), "ABC");
}

// A small file system of its own, filled up.
class FullDiskTest : public ImageFileRunTest {
 protected:
  void SetUp() override {
    ImageFileRunTest::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    std::filesystem::create_directory(Disk());
    if (mount("tmpfs", Disk().c_str(), "tmpfs", 0, "size=128k") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) umount2(Disk().c_str(), MNT_DETACH);
  }
  std::string Disk() const { return folder.File("disk"); }
  void Fill() const {
    std::ofstream fill(Disk() + "/fill", std::ios::binary);
    const std::string block(4096, 'x');
    while (fill.write(block.data(), static_cast<std::streamsize>(block.size())) && fill.flush()) {
    }
  }

  bool mounted_ = false;
};

// A file with a second hard link is written in place: with the disk full
// its space cannot be had, and the old file stays whole under both names.
// Given the room, both names see the new image.
TEST_F(FullDiskTest, AFileWrittenInPlaceStaysWholeWhenTheDiskIsFull) {
  WriteWholeFile(Disk() + "/old.hex", "OLD\n");
  ASSERT_EQ(link((Disk() + "/old.hex").c_str(), (Disk() + "/l.hex").c_str()), 0);
  Fill();
  const std::vector<std::string> reading{"--sim-sram=none", "--format=ihex", "-r", "0-7fff",
                                         "-disk/old.hex"};
  RunResult result = RunSim(folder.path(), reading);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "Reading from addresses 0 through 7fff\n");
  EXPECT_EQ(result.err,
            "ombrel: cannot reserve the space of the image in disk/old.hex, left as it was: No "
            "space left on device\n");
  EXPECT_EQ(ReadWholeFile(Disk() + "/old.hex"), "OLD\n");
  EXPECT_EQ(ReadWholeFile(Disk() + "/l.hex"), "OLD\n");
  std::filesystem::remove(Disk() + "/fill");
  result = RunSim(folder.path(), reading);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(SizeOf(Disk() + "/l.hex"), 90144u);
  EXPECT_EQ(ReadWholeFile(Disk() + "/l.hex"), ReadWholeFile(Disk() + "/old.hex"));
  EXPECT_EQ(FilesBeside(Disk(), "old.hex"), std::vector<std::string>{});
}

}  // namespace
}  // namespace ombrel::test
