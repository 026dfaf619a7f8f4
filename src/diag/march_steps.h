// The steps of the cell test and the data backgrounds it runs with.
#pragma once

#include <cstdint>
#include <vector>

namespace ombrel::diag {

// March C- on the background of zeros (D, ~D its complement), for the
// faults between words and of single cells:
//   1 any: w D;  2 up: r D, w ~D;  3 up: r ~D, w D;
//   4 down: r D, w ~D;  5 down: r ~D, w D;  6 any: r D.
// Then, for each other background D, the faults inside a word, which do not
// depend on the order of the words: next-word runs through the memory,
//   7 up: w ~D;  8 up: w D;  9 up: r D;  10 up: w ~D;  11 up: r ~D.
// Before anything is written every word is read once as it is, with no
// expectation: it tells a cell that cannot rise from one stuck at 0.
inline constexpr int kMarchSteps = 6;
inline constexpr int kFirstInWordStep = 7;
inline constexpr int kLastStep = 11;
inline constexpr int kMarchReads = 5;   // steps 2-6 read once each
inline constexpr int kInWordReads = 2;  // steps 9 and 11

// log2(width) + 1 backgrounds: 0, then for each k one whose bit i is set
// when bit k of i is 0 (for 8 bits: 00, 55, 33, 0f).
std::vector<uint32_t> MarchBackgrounds(int width);

// A word's reads are numbered in the order they happen to it: 0 is the
// first look, then five for the march on background 0 and two for each
// other background. `step` is one that reads (2-6 for background 0, 9 or
// 11 for the others).
int64_t ReadNumber(int background, int step);

// Every read of a word, the first look included, for `backgrounds` backgrounds.
int64_t ReadsPerWord(int backgrounds);

// The background (its index) and step of a read after the first look.
struct ReadStep {
  int background = 0;
  int step = 0;
};
ReadStep StepOfRead(int64_t readNumber);

// What a healthy word holds at that read: the background, or its
// complement in steps 3, 5 and 11; `mask` covers the word's bits.
uint32_t ExpectedAt(const std::vector<uint32_t>& backgrounds, int64_t readNumber, uint32_t mask);

// "up: r0,w1" for a step (the background's own bits written as 0).
const char* MarchStepName(int step);

}  // namespace ombrel::diag
