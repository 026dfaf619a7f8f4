// The read command, "-r": a word or a range to the console, or a range to an image file.
#pragma once

#include <cstdint>

#include "transfer/command_line.h"

namespace ombrel::transfer {

// Under line.strict a doubtful reading of the arguments is refused before
// the first frame that reads.
int ReadCommand(const CommandLine& line, uint32_t base);
int ReadCommand(int argumentCount, char** arguments, uint32_t base);

}  // namespace ombrel::transfer
