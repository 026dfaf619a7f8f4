// The pseudo-random pattern sequence the tests draw from.
#include "diag/pattern_generator.h"

namespace ombrel::diag {
namespace {

constexpr uint32_t kInitialState = 1;
uint32_t patternState = kInitialState;

}  // namespace

int NextPattern() {
  patternState = patternState * 214013u + 2531011u;
  return static_cast<int>((patternState >> 16) & 0x7FFF);
}

void ResetPatternGenerator() {
  patternState = kInitialState;
}

PatternGeneratorState SavePatternGenerator() {
  return {patternState};
}

void RestorePatternGenerator(PatternGeneratorState saved) {
  patternState = saved.state;
}

}  // namespace ombrel::diag
