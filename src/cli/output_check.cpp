// The output check: the state of status bits 3 and 4.
#include "cli/output_check.h"

#include <cstdio>

#include "common/run_results.h"
#include "link/port_bits.h"
#include "link/wire.h"

namespace ombrel::cli {

void ShowOutputs(uint32_t base) {
  const uint8_t status = link::Wire(base).ReadStatus();
  const unsigned bits = (status & link::kOutputBitsMask) >> link::kOutputBitsShift;
  std::printf("The bits are %x\n", bits);
  results::Sinks().OutputBits(bits);
}

}  // namespace ombrel::cli
