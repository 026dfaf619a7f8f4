// Reading and checking the address, range and data value arguments.
#include "transfer/range_arguments.h"

#include <gtest/gtest.h>

#include "link/module_geometry.h"

namespace ombrel::test {
namespace {

class RangeArgumentsTest : public testing::Test {
 protected:
  void SetUp() override { link::moduleGeometry = link::GeometryFromPnp(0x7C); }  // 0-7fff
  void TearDown() override { link::moduleGeometry = {}; }
};

TEST_F(RangeArgumentsTest, Addresses) {
  struct Case {
    const char* text;
    bool valid;
    uint64_t shown;
  } cases[] = {
      {"10", true, 0x10},
      {"10zz", true, 0x10},
      {"  0x7FFF", true, 0x7FFF},
      {"0X1f", true, 0x1F},
      {"+20", true, 0x20},
      {"0", true, 0},
      {"8000", false, 0x8000},
      {"80000000", false, 0x80000000},
      {"ffffffff", false, 0xFFFFFFFF},
      // More than 32 bits never wraps into the memory.
      {"100000010", false, 0x100000010},
      {"10000000000000010", false, UINT64_MAX},
      // No number: refused, and the message shows no address inside the memory.
      {"zz", false, 0xFFFFFFFF},
      {"", false, 0xFFFFFFFF},
      {"0xzz", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const transfer::AddressArgument argument = transfer::ParseAddress(c.text);
    EXPECT_EQ(transfer::IsValidAddress(argument.address), c.valid);
    EXPECT_EQ(argument.shown, c.shown);
  }
}

TEST_F(RangeArgumentsTest, Ranges) {
  struct Case {
    const char* text;
    bool valid;
    int64_t start, end;
  } cases[] = {
      {"80-8f", true, 0x80, 0x8F},
      {"0x80-0X8F", true, 0x80, 0x8F},
      {"80-8F", true, 0x80, 0x8F},
      {"80-8f-ff", true, 0x80, 0x8F},
      {"0-1", true, 0, 1},
      {"0-7fff", true, 0, 0x7FFF},
      {"5-5", false, 5, 5},
      {"8f-80", false, 0x8F, 0x80},
      {"0-8000", false, 0, 0x8000},
      {"-5-10", false, -5, 0x10},
      {"7fff-100000010", false, 0x7FFF, INT64_MAX},
      {"80 -8f", false, -1, -1},
      {"x-10", false, -1, -1},
      {"10-", false, -1, -1},
      {"10-zz", false, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const transfer::RangeArgument range = transfer::ParseRange(c.text);
    EXPECT_EQ(transfer::IsValidRange(range), c.valid);
    EXPECT_EQ(range.start, c.start);
    EXPECT_EQ(range.end, c.end);
  }
}

TEST_F(RangeArgumentsTest, DataValuesKeepTheirLowEightBits) {
  struct Case {
    const char* text;
    std::optional<uint8_t> value;
  } cases[] = {{"ff", 0xFF},         {"1ff", 0xFF},     {"100", 0x00},  {"-1", 0xFF},
               {"-5", 0xFB},         {"a5zz", 0xA5},    {"0x3c", 0x3C}, {"123456789ab", 0xAB},
               {"zz", std::nullopt}, {"", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(transfer::ParseDataValue(c.text), c.value);
  }
}

TEST(FileNameTest, DropsTheFirstCharacterWhateverItIs) {
  EXPECT_EQ(transfer::FileNameOf("-out.bin"), "out.bin");
  EXPECT_EQ(transfer::FileNameOf("x-y.bin"), "-y.bin");
  EXPECT_EQ(transfer::FileNameOf("-"), "");
  EXPECT_EQ(transfer::FileNameOf(""), "");
}

}  // namespace
}  // namespace ombrel::test
