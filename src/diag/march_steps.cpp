// The steps of March C- and the data backgrounds it runs with.
#include "diag/march_steps.h"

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

const char* MarchStepName(int step) {
  static const char* const kNames[] = {
      "", "any: w0", "up: r0,w1", "up: r1,w0", "down: r0,w1", "down: r1,w0", "any: r0"};
  return step >= 1 && step <= kMarchSteps ? kNames[step] : "";
}

}  // namespace ombrel::diag
