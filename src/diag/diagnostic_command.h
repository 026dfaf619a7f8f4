// The diagnostic command: the scan chain, data lines, address lines, then every cell.
#pragma once

#include <cstdint>

namespace ombrel::diag {

// Runs after identification. Returns kExitSuccess when every step passed,
// kExitTestFailed when one found a fault (the scan chain's included),
// kExitFailure when it could not run (records not obtainable, a module the
// frames cannot serve).
int DiagnoseMemory(uint32_t base);

}  // namespace ombrel::diag
