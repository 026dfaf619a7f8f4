// The pseudo-random pattern sequence the tests draw from.
#include "diag/pattern_generator.h"

namespace ombrel::diag {
namespace {

constexpr uint32_t kInitialState = 1;

}  // namespace

constinit thread_local uint32_t detail::patternState = kInitialState;

void ResetPatternGenerator() {
  detail::patternState = kInitialState;
}

PatternGeneratorState SavePatternGenerator() {
  return {detail::patternState};
}

void RestorePatternGenerator(PatternGeneratorState saved) {
  detail::patternState = saved.state;
}

}  // namespace ombrel::diag
