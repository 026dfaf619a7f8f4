// The scan chain test: 100000 pattern bits through the module's shift register.
#include "diag/scan_chain_check.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <vector>

#include "common/console.h"
#include "common/run_failure.h"
#include "common/run_results.h"
#include "diag/pattern_generator.h"
#include "link/module_geometry.h"
#include "link/port_bits.h"
#include "link/wire.h"

namespace ombrel::diag {
namespace {

constexpr int kDumpRows = 7;
constexpr int kDumpColumns = 10;

// Plain clocks only: the handshake of the bit cycle, with one status sample
// after each. The samples land in `receivedBits` whole and are cut down to
// their data-in bit once the wire has them all.
void ShiftChain(const std::vector<uint8_t>& sentBits, std::vector<uint8_t>& receivedBits,
                uint32_t base) {
  link::Wire wire(base);
  wire.Drive([&](auto& steps) {
    steps.MarkOperation("TestScanChain");
    const uint8_t nibble = steps.ReadData() & link::kNibbleMask;
    for (int i = 0; i < kChainTestBits; ++i) {
      const uint8_t value = static_cast<uint8_t>(nibble + (sentBits[i] << link::dataOutBit));
      steps.WriteData(value);
      steps.WaitAcknowledge(0);
      steps.WriteData(static_cast<uint8_t>(value + link::kClockBit));
      steps.WaitAcknowledge(1);
      steps.Sample(receivedBits[i]);
      steps.CheckInterrupt(nibble);
    }
    steps.WriteData(nibble);
  });
  wire.Flush();
  for (uint8_t& bit : receivedBits) bit = (bit >> link::dataInBit) & 1;
}

void PrintDump(const std::vector<uint8_t>& sentBits, const std::vector<uint8_t>& receivedBits,
               int chainOffset) {
  Print("There were errors in the shift register\nHere is a dump:\n");
  for (int row = 0; row < kDumpRows; ++row) {
    Print("in  ");
    for (int k = 0; k < kDumpColumns; ++k) Print("%3x ", sentBits[kDumpColumns * row + k]);
    Print("\nout ");
    for (int k = 0; k < kDumpColumns; ++k) {
      Print("%3x ", receivedBits[kDumpColumns * row + k + chainOffset]);
    }
    Print("\n");
  }
}

}  // namespace

ChainEcho ShiftPatternThroughChain(uint32_t base) {
  ChainEcho echo;
  echo.received.resize(kChainTestBits);
  echo.sent.resize(kChainTestBits);
  for (int i = 0; i < kChainTestBits; ++i) echo.sent[i] = NextPattern() & 1;
  ShiftChain(echo.sent, echo.received, base);
  return echo;
}

int TestScanChain(uint32_t base) {
  Print("Testing the shift register\n");
  ChainEcho echo;
  try {
    echo = ShiftPatternThroughChain(base);
  } catch (const std::bad_alloc&) {
    Print("not enough memory\n");
    return kExitFailure;
  }
  const int chainOffset = link::moduleGeometry.dataWidth + link::moduleGeometry.addressWidth;
  const results::ChainOutcome outcome = CompareChainEcho(echo, chainOffset);
  results::Sinks().ScanChain(outcome);
  if (outcome.errorCount == 0) {
    Print("There were no errors in the shift register\n");
    return kExitSuccess;
  }
  PrintDump(echo.sent, echo.received, chainOffset);
  return kExitTestFailed;
}

results::ChainOutcome CompareChainEcho(const ChainEcho& echo, int chainOffset) {
  const int positions = kChainTestBits - std::max(chainOffset, kChainTailMargin);
  int errorCount = 0;
  for (int j = 0; j < positions; ++j) {
    if (echo.sent[j] != echo.received[j + chainOffset]) ++errorCount;
  }
  return {chainOffset, positions, errorCount};
}

std::optional<results::LineVerdict> ExplainChain(const ChainEcho& echo, int expectedOffset) {
  const int longest = expectedOffset + kLongestExtraStages;
  const int positions = static_cast<int>(echo.sent.size()) - longest;
  const auto echoedAt = [&](int offset) {
    for (int j = 0; j < positions; ++j) {
      if (echo.sent[j] != echo.received[j + offset]) return false;
    }
    return true;
  };
  // Passed as the test passes it, over the same positions.
  if (CompareChainEcho(echo, expectedOffset).errorCount == 0) return std::nullopt;
  // Past the longest chain tried, whatever it held before the test is out.
  const uint8_t level = echo.received[static_cast<size_t>(longest)];
  if (std::all_of(echo.received.begin() + longest, echo.received.end(),
                  [&](uint8_t bit) { return bit == level; })) {
    return results::MakeVerdict("chain-stuck", {}, level);
  }
  for (int offset = 0; offset <= longest; ++offset) {
    if (offset == expectedOffset || !echoedAt(offset)) continue;
    results::LineVerdict verdict =
        results::MakeVerdict(offset > expectedOffset ? "chain-longer" : "chain-shorter", {});
    verdict.stages = offset > expectedOffset ? offset - expectedOffset : expectedOffset - offset;
    return verdict;
  }
  return results::MakeVerdict("chain-broken", {});
}

}  // namespace ombrel::diag
