// The fast and slow memory tests: a pattern in every word, then read back.
#pragma once

#include <cstdint>

namespace ombrel::diag {

// Both return kExitSuccess when every word read back as written,
// kExitTestFailed when some did not, kExitFailure when the test could not
// run (records not obtainable, a module the frames cannot serve).
int TestMemoryFast(uint32_t base);  // next-word frames after the first word
int TestMemorySlow(uint32_t base);  // the full address in every frame

}  // namespace ombrel::diag
