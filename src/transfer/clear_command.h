// The clear command, "-c": every word of the memory set to 0.
#pragma once

#include <cstdint>

namespace ombrel::transfer {

int ClearMemory(uint32_t base);

}  // namespace ombrel::transfer
