// The read command, "-r": a word or a range to the console, or a range to an image file.
#pragma once

#include <cstdint>

namespace ombrel::transfer {

int ReadCommand(int argumentCount, char** arguments, uint32_t base);

}  // namespace ombrel::transfer
