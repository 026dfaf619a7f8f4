// The pseudo-random pattern sequence the tests draw from.
#pragma once

#include <cstdint>

namespace ombrel::diag {

namespace detail {
// Each thread's own: a board of the library runs on the thread that called it.
extern constinit thread_local uint32_t patternState;
}  // namespace detail

// Never seeded, so every run draws the same values: the state starts at 1,
// and each draw sets state = state * 214013 + 2531011 (mod 2^32) and yields
// bits 16-30 of the new state, 0 to 32767. Inline: the memory tests draw
// between frames.
inline int NextPattern() {
  detail::patternState = detail::patternState * 214013u + 2531011u;
  return static_cast<int>((detail::patternState >> 16) & 0x7FFF);
}

// Back to the state at start-up (for tests).
void ResetPatternGenerator();

// The generator's whole state, so that a sequence of draws can be drawn again.
struct PatternGeneratorState {
  uint32_t state;
};
PatternGeneratorState SavePatternGenerator();
void RestorePatternGenerator(PatternGeneratorState saved);

}  // namespace ombrel::diag
