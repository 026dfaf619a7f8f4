// The Intel HEX and S-record files against srec_cat, an independent
// reader and writer: what ombrel writes it reads to the same bytes, and
// what it writes ombrel loads to the same words.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sim_runner.h"
#include "simulated_board.h"

namespace ombrel::test {
namespace {

// ombrel's option, srec_cat's name for the format, and how srec_cat writes it.
struct Oracle {
  const char* option;
  const char* srecCatFormat;
  const char* srecCatOutput;
};

constexpr Oracle kOracles[] = {
    {"--format=ihex", "-intel", "-intel"},
    {"--format=srec", "-motorola", "-motorola"},
    {"--format=srec", "-motorola", "-motorola -address-length=4"},  // S3 records
};

// A 128k-word module, so that images cross 64 KiB, holding bytes from a
// fixed sequence.
class ImageFormatOracleTest : public SimulatedBoardTest {
 protected:
  ImageFormatOracleTest() {
    pnp = "8c";
    logged = false;
  }
  void SetUp() override {
    if (std::system("command -v srec_cat >/dev/null 2>&1") != 0) {
      const char* required = std::getenv("OMBREL_REQUIRE_SRECORD");
      if (required != nullptr && std::string(required) == "1") FAIL() << "srec_cat is missing";
      GTEST_SKIP() << "srec_cat is missing (apt-get install srecord)";
    }
    uint32_t state = 1;
    for (int i = 0; i < kWords; ++i) {
      state = state * 214013 + 2531011;
      memory_.push_back(static_cast<char>(state >> 16));
    }
    WriteWholeFile(Sram(), memory_);
  }
  int SrecCat(const std::string& arguments) const {
    return std::system(("cd " + folder.path() + " && srec_cat " + arguments).c_str());
  }

  static constexpr int kWords = 0x20000;
  std::string memory_;
};

TEST_F(ImageFormatOracleTest, SrecCatReadsWhatOmbrelWrites) {
  struct Range {
    const char* text;
    int start;
    int end;
  };
  for (const Range range : {Range{"0-1ffff", 0, 0x1ffff}, Range{"fff5-1000a", 0xfff5, 0x1000a}}) {
    for (const Oracle& oracle : kOracles) {
      SCOPED_TRACE(std::string(oracle.option) + " " + range.text);
      ASSERT_EQ(Run({oracle.option, "-r", range.text, "-image"}).status, 0);
      ASSERT_EQ(SrecCat(std::string("image ") + oracle.srecCatFormat + " -offset -" +
                        std::to_string(range.start) + " -o words.bin -binary"),
                0);
      EXPECT_EQ(ReadWholeFile(folder.File("words.bin")),
                memory_.substr(range.start, range.end - range.start + 1));
    }
  }
}

// srec_cat's files, sparse ones too, into a cleared module: exactly their
// words change.
TEST_F(ImageFormatOracleTest, OmbrelLoadsWhatSrecCatWrites) {
  const std::string low = memory_.substr(0x100, 0x31), high = memory_.substr(0xffe0, 0x53);
  WriteWholeFile(folder.File("low.bin"), low);
  WriteWholeFile(folder.File("high.bin"), high);
  for (const Oracle& oracle : kOracles) {
    SCOPED_TRACE(oracle.srecCatOutput);
    ASSERT_EQ(SrecCat("low.bin -binary -offset 0x100 high.bin -binary -offset 0xffe0 -o image " +
                      std::string(oracle.srecCatOutput)),
              0);
    WriteWholeFile(Sram(), std::string(kWords, '\0'));
    const RunResult result = Run({oracle.option, "-w", "-image"});
    EXPECT_EQ(result.status, 0) << result.err;
    std::string expected(kWords, '\0');
    expected.replace(0x100, low.size(), low);
    expected.replace(0xffe0, high.size(), high);
    EXPECT_EQ(ReadWholeFile(Sram()), expected);
  }
}

}  // namespace
}  // namespace ombrel::test
