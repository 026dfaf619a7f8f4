// The scan chain test: 100000 pattern bits through the module's shift register.
#pragma once

#include <cstdint>

namespace ombrel::diag {

inline constexpr int kChainTestBits = 100000;
// Positions the comparison leaves out at the end for a chain of up to 30 stages.
inline constexpr int kChainTailMargin = 30;

// Returns kExitSuccess when every bit came back, kExitTestFailed when some
// did not, kExitFailure when the records could not be had.
int TestScanChain(uint32_t base);

}  // namespace ombrel::diag
