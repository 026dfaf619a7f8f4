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

int TestScanChain(uint32_t base) {
  Print("Testing the shift register\n");
  std::vector<uint8_t> receivedBits;
  std::vector<uint8_t> sentBits;
  try {
    receivedBits.resize(kChainTestBits);
    sentBits.resize(kChainTestBits);
  } catch (const std::bad_alloc&) {
    Print("not enough memory\n");
    return kExitFailure;
  }
  for (int i = 0; i < kChainTestBits; ++i) sentBits[i] = NextPattern() & 1;
  ShiftChain(sentBits, receivedBits, base);

  // Bit j comes back chainOffset cycles later; a chain longer than the
  // margin compares only the positions whose echo was recorded.
  const int chainOffset = link::moduleGeometry.dataWidth + link::moduleGeometry.addressWidth;
  const int positions = kChainTestBits - std::max(chainOffset, kChainTailMargin);
  int errorCount = 0;
  for (int j = 0; j < positions; ++j) {
    if (sentBits[j] != receivedBits[j + chainOffset]) ++errorCount;
  }
  results::Sinks().ScanChain({chainOffset, positions, errorCount});
  if (errorCount == 0) {
    Print("There were no errors in the shift register\n");
    return kExitSuccess;
  }
  PrintDump(sentBits, receivedBits, chainOffset);
  return kExitTestFailed;
}

}  // namespace ombrel::diag
