// The steps of March C- and the data backgrounds it runs with.
#pragma once

#include <cstdint>
#include <vector>

namespace ombrel::diag {

// March C-, for a background D (~D its complement):
//   1 any: w D;  2 up: r D, w ~D;  3 up: r ~D, w D;
//   4 down: r D, w ~D;  5 down: r ~D, w D;  6 any: r D.
// Before anything is written every word is read once as it is, with no
// expectation: it tells a cell that cannot rise from one stuck at 0.
inline constexpr int kMarchSteps = 6;
inline constexpr int kReadsPerBackground = 5;  // steps 2-6 read once each

// log2(width) + 1 backgrounds: 0, then for each k one whose bit i is set
// when bit k of i is 0 (for 8 bits: 00, 55, 33, 0f).
std::vector<uint32_t> MarchBackgrounds(int width);

// A word's reads are numbered in the order they happen to it: 0 is the
// first look, then five per background.
inline int64_t ReadNumber(int background, int step) {
  return 1 + int64_t{background} * kReadsPerBackground + (step - 2);
}

// "up: r0,w1" for a step (the background's own bits written as 0).
const char* MarchStepName(int step);

}  // namespace ombrel::diag
