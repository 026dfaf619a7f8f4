// The output check: the state of status bits 3 and 4.
#pragma once

#include <cstdint>

namespace ombrel::cli {

// Prints "The bits are %x\n" with status bits 3-4 as a number 0-3.
void ShowOutputs(uint32_t base);

}  // namespace ombrel::cli
