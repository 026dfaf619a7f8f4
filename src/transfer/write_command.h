// The write command, "-w": a word, a range fill, or an image file into the memory.
#pragma once

#include <cstdint>

namespace ombrel::transfer {

int WriteCommand(int argumentCount, char** arguments, uint32_t base);

}  // namespace ombrel::transfer
