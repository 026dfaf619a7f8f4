// The scan chain test: 100000 pattern bits through the module's shift register.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/run_results.h"

namespace ombrel::diag {

inline constexpr int kChainTestBits = 100000;
// Positions the comparison leaves out at the end for a chain of up to 30 stages.
inline constexpr int kChainTailMargin = 30;

// The offsets the diagnostic tries past the geometry's: a chain up to this
// many stages longer is named as such.
inline constexpr int kLongestExtraStages = 256;

// Returns kExitSuccess when every bit came back, kExitTestFailed when some
// did not, kExitFailure when the records could not be had.
int TestScanChain(uint32_t base);

// The bits sent and, one a bit cycle, what the chain's output read.
struct ChainEcho {
  std::vector<uint8_t> sent;
  std::vector<uint8_t> received;
};

// Shifts kChainTestBits pattern bits through the chain, as the test does.
// Throws std::bad_alloc when the records cannot be had.
ChainEcho ShiftPatternThroughChain(uint32_t base);

// The positions compared and those that differed, bit j against what came
// back `chainOffset` bit cycles later; a chain longer than the margin
// compares only the positions whose echo was recorded.
results::ChainOutcome CompareChainEcho(const ChainEcho& echo, int chainOffset);

// The chain's fault, from its echo when every sent bit should come back
// `expectedOffset` bit cycles later: an output stuck at a level, a chain of
// another length (the offset where every bit comes back), or else broken or
// answering noise. None when the chain passes.
std::optional<results::LineVerdict> ExplainChain(const ChainEcho& echo, int expectedOffset);

}  // namespace ombrel::diag
