// Image files on Windows: binary both ways, and an old image replaced only
// by a whole new one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/interrupt_signal.h"
#include "common/run_failure.h"
#include "transfer/image_file.h"
#include "transfer/image_target.h"

namespace ombrel::test {
namespace {

namespace fs = std::filesystem;

class ImageFileWindowsTest : public testing::Test {
 protected:
  ImageFileWindowsTest()
      : folder_(fs::temp_directory_path() /
                ("ombrel-image-" + std::to_string(testing::UnitTest::GetInstance()->random_seed()) +
                 "-" + testing::UnitTest::GetInstance()->current_test_info()->name())) {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  ~ImageFileWindowsTest() override { fs::remove_all(folder_); }

  std::string PathOf(const char* name) const { return (folder_ / name).string(); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
  static std::vector<uint8_t> Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void Store(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

  fs::path folder_;
};

std::vector<uint8_t> EveryByteValue() {
  std::vector<uint8_t> bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<uint8_t>(value));
  // Line ends and the old end-of-file mark once more in a row.
  bytes.insert(bytes.end(), {0x0d, 0x0a, 0x1a, 0x0a, 0x0d});
  return bytes;
}

TEST_F(ImageFileWindowsTest, EveryByteValuePassesUnchangedBothWays) {
  const std::vector<uint8_t> bytes = EveryByteValue();
  const std::string path = PathOf("all.bin");
  {
    transfer::OutputImage image;
    ASSERT_TRUE(image.Open(path));
    image.Replace(bytes);
  }
  EXPECT_EQ(Contents(path), bytes);
  transfer::InputImage image;
  ASSERT_TRUE(image.Open(path));
  EXPECT_EQ(image.ReadUpTo(1000), bytes);
}

TEST_F(ImageFileWindowsTest, ReplacesAnOldImageWholeAndLeavesNothingBeside) {
  const std::string path = PathOf("old.bin");
  Store(path, {1, 2, 3, 4, 5, 6, 7, 8});
  {
    transfer::OutputImage image;
    ASSERT_TRUE(image.Open(path));
    image.Replace(std::vector<uint8_t>{0x0a, 0x0d});
  }
  EXPECT_EQ(Contents(path), (std::vector<uint8_t>{0x0a, 0x0d}));
  EXPECT_EQ(Names(), std::vector<std::string>{"old.bin"});
}

TEST_F(ImageFileWindowsTest, AnImageNeverReplacedLeavesTheFolderAsItWas) {
  const std::string old = PathOf("old.bin");
  Store(old, {9, 8, 7});
  {
    transfer::OutputImage existing;
    ASSERT_TRUE(existing.Open(old));
    transfer::OutputImage fresh;
    ASSERT_TRUE(fresh.Open(PathOf("new.bin")));
  }
  EXPECT_EQ(Contents(old), (std::vector<uint8_t>{9, 8, 7}));
  EXPECT_EQ(Names(), std::vector<std::string>{"old.bin"});
}

// A second hard link keeps seeing the file, which is written in place,
// its space reserved first.
TEST_F(ImageFileWindowsTest, AFileWithASecondLinkIsWrittenInPlace) {
  const std::string path = PathOf("old.bin");
  Store(path, {1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_TRUE(CreateHardLinkA(PathOf("twin.bin").c_str(), path.c_str(), nullptr));
  {
    transfer::OutputImage image;
    ASSERT_TRUE(image.Open(path));
    image.Replace(std::vector<uint8_t>{0x0a, 0x0d, 0x1a});
  }
  EXPECT_EQ(Contents(path), (std::vector<uint8_t>{0x0a, 0x0d, 0x1a}));
  EXPECT_EQ(Contents(PathOf("twin.bin")), (std::vector<uint8_t>{0x0a, 0x0d, 0x1a}));
  std::vector<std::string> names = Names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"old.bin", "twin.bin"}));
}

// What a killed run left beside the name goes with the next image of that
// name; a file beside that a writer still holds open stays.
TEST_F(ImageFileWindowsTest, FilesBesideThatNoOneHoldsAreRemoved) {
  Store(PathOf("new.bin.ombrel-dead0000.tmp"), {1});
  Store(PathOf("new.bin.ombrel-live0000.tmp"), {2});
  const HANDLE held = CreateFileA(PathOf("new.bin.ombrel-live0000.tmp").c_str(), GENERIC_READ, 0,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  {
    transfer::OutputImage image;
    ASSERT_TRUE(image.Open(PathOf("new.bin")));
    image.Replace(std::vector<uint8_t>{7});
  }
  CloseHandle(held);
  std::vector<std::string> names = Names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"new.bin", "new.bin.ombrel-live0000.tmp"}));
  EXPECT_EQ(Contents(PathOf("new.bin")), std::vector<uint8_t>{7});
}

// A pipe whose writer never writes holds the read only until Ctrl-C is
// noted, whenever that comes.
TEST_F(ImageFileWindowsTest, CtrlCEndsAReadFromASilentPipe) {
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(readEnd), _O_RDONLY | _O_BINARY);
  std::thread console([] { NoteInterrupt(SIGINT); });
  uint8_t byte = 0;
  try {
    transfer::ReadImageSource(fd, &byte, 1);
    ADD_FAILURE() << "the read was not interrupted";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.status(), 128 + SIGINT);
  }
  console.join();
  ClearInterrupt();
  _close(fd);
  CloseHandle(writeEnd);
}

TEST_F(ImageFileWindowsTest, AFileInAMissingFolderCannotBeOpened) {
  transfer::OutputImage output;
  EXPECT_FALSE(output.Open(PathOf("missing\\new.bin")));
  transfer::InputImage input;
  EXPECT_FALSE(input.Open(PathOf("missing.bin")));
}

// Names are UTF-8, whatever the system's code page: Cyrillic and CJK names
// are made and read under their own names.
TEST_F(ImageFileWindowsTest, NamesOutsideTheSystemCodePage) {
  const std::vector<uint8_t> bytes{1, 2, 3};
  for (const char8_t* name : {u8"образ.bin", u8"图像.bin"}) {
    const std::string narrow(reinterpret_cast<const char*>(name));
    SCOPED_TRACE(narrow);
    const std::string path = (folder_ / fs::path(name)).string();
    EXPECT_EQ(path, folder_.string() + "\\" + narrow);
    {
      transfer::OutputImage image;
      ASSERT_TRUE(image.Open(path));
      image.Replace(bytes);
    }
    // Looked at through the wide API, which needs no code page.
    EXPECT_EQ(fs::file_size(folder_ / fs::path(name)), bytes.size());
    transfer::InputImage image;
    ASSERT_TRUE(image.Open(path));
    EXPECT_EQ(image.ReadUpTo(10), bytes);
  }
  std::vector<std::u8string> names;
  for (const auto& entry : fs::directory_iterator(folder_)) {
    names.push_back(entry.path().filename().u8string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::u8string>{u8"образ.bin", u8"图像.bin"}));
}

}  // namespace
}  // namespace ombrel::test
