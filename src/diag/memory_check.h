// The fast and slow memory tests: a pattern in every word, then read back.
#pragma once

#include <cstdint>

namespace ombrel::diag {

// Both return kExitSuccess when every word read back as written and
// kExitTestFailed when some did not; they throw RunFailure for a module the
// frames cannot serve. Their memory does not depend on the module's size.
int TestMemoryFast(uint32_t base);  // next-word frames after the first word
int TestMemorySlow(uint32_t base);  // the full address in every frame

}  // namespace ombrel::diag
