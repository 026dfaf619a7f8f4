// The steps of the cell test and the data backgrounds it runs with.
#include "diag/march_steps.h"

#include <cstddef>

#include "diag/line_masks.h"

namespace ombrel::diag {

std::vector<uint32_t> MarchBackgrounds(int width) {
  std::vector<uint32_t> backgrounds{0};
  for (int k = 0; (1 << k) < width; ++k) {
    uint32_t background = 0;
    for (int line = 0; line < width; ++line) {
      if (((line >> k) & 1) == 0) background |= LineBit(line);
    }
    backgrounds.push_back(background);
  }
  return backgrounds;
}

int64_t ReadNumber(int background, int step) {
  if (background == 0) return 1 + (step - 2);
  return 1 + kMarchReads + int64_t{background - 1} * kInWordReads + (step == kLastStep ? 1 : 0);
}

int64_t ReadsPerWord(int backgrounds) {
  return 1 + kMarchReads + int64_t{backgrounds - 1} * kInWordReads;
}

ReadStep StepOfRead(int64_t readNumber) {
  if (readNumber <= kMarchReads) return {0, static_cast<int>(readNumber) + 1};
  const int64_t index = readNumber - 1 - kMarchReads;
  return {1 + static_cast<int>(index / kInWordReads),
          index % kInWordReads == 0 ? kFirstInWordStep + 2 : kLastStep};
}

uint32_t ExpectedAt(const std::vector<uint32_t>& backgrounds, int64_t readNumber, uint32_t mask) {
  const ReadStep read = StepOfRead(readNumber);
  const uint32_t background = backgrounds[static_cast<std::size_t>(read.background)];
  const bool complement = read.step == 3 || read.step == 5 || read.step == kLastStep;
  return (complement ? ~background : background) & mask;
}

const char* MarchStepName(int step) {
  static const char* const kNames[] = {
      "",        "any: w0", "up: r0,w1", "up: r1,w0", "down: r0,w1", "down: r1,w0",
      "any: r0", "up: w1",  "up: w0",    "up: r0",    "up: w1",      "up: r1"};
  return step >= 1 && step <= kLastStep ? kNames[step] : "";
}

}  // namespace ombrel::diag
