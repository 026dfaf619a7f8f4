// Whole runs of "-r range -file": how the image reaches its name, and what
// a failure part-way leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "sim_runner.h"

namespace ombrel::test {
namespace {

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
  WriteWholeFile(folder.File("other/far.bin"), "precious");
  ASSERT_EQ(symlink("other/far.bin", folder.File("far-link.bin").c_str()), 0);
  WriteWholeFile(folder.File("near.bin"), "precious");
  ASSERT_EQ(symlink("near.bin", folder.File("near-link.bin").c_str()), 0);
  for (const char* name : {"linked.bin", "far-link.bin", "near-link.bin"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Run("41-43", name).status, 0);
  }
  EXPECT_EQ(ReadWholeFile(folder.File("other/twin.bin")), "ABC");
  EXPECT_EQ(ReadWholeFile(folder.File("other/far.bin")), "ABC");
  EXPECT_EQ(ReadWholeFile(folder.File("near.bin")), "ABC");
  EXPECT_TRUE(std::filesystem::is_symlink(folder.File("far-link.bin")));
  EXPECT_TRUE(std::filesystem::is_symlink(folder.File("near-link.bin")));
  EXPECT_EQ(Names("other"), (std::set<std::string>{"far.bin", "twin.bin"}));
  EXPECT_EQ(Run("41-43", "/dev/null").status, 0);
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

}  // namespace
}  // namespace ombrel::test
