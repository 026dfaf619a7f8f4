// The pattern generator's sequence from the start of a run.
#include "diag/pattern_generator.h"

#include <gtest/gtest.h>

#include "diag/scan_chain_check.h"

namespace ombrel::test {
namespace {

TEST(PatternGeneratorTest, FirstChainBitsAndFirstMemoryPatterns) {
  diag::ResetPatternGenerator();
  std::vector<int> chainBits;
  for (int i = 0; i < 10; ++i) chainBits.push_back(diag::NextPattern() & 1);
  EXPECT_EQ(chainBits, (std::vector<int>{1, 1, 0, 0, 1, 0, 0, 0, 0, 0}));
  for (int i = 10; i < diag::kChainTestBits; ++i) diag::NextPattern();
  std::vector<int> patterns;
  for (int i = 0; i < 10; ++i) patterns.push_back(diag::NextPattern() & 0xFF);
  EXPECT_EQ(patterns,
            (std::vector<int>{0x8a, 0x98, 0x9d, 0x30, 0xfc, 0xba, 0x10, 0x91, 0xf1, 0xd8}));
  diag::ResetPatternGenerator();
}

TEST(PatternGeneratorTest, DrawsStayWithinFifteenBits) {
  diag::ResetPatternGenerator();
  EXPECT_EQ(diag::NextPattern(), 41);  // (214013 + 2531011) >> 16 & 0x7FFF
  for (int i = 0; i < 1000; ++i) {
    const int draw = diag::NextPattern();
    ASSERT_GE(draw, 0);
    ASSERT_LE(draw, 32767);
  }
  diag::ResetPatternGenerator();
}

}  // namespace
}  // namespace ombrel::test
