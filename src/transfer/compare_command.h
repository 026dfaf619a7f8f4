// The compare command, "-m": the memory, or a range of it, against an image file.
#pragma once

#include <cstdint>

#include "transfer/command_line.h"

namespace ombrel::transfer {

// "-m -FILE" and "-m RANGE -FILE", under the file and range rules of "-w":
// one line that says what is compared, then the verify report. Writes
// nothing. 0 when every word matches, kExitTestFailed when one differs.
// Under line.strict a doubtful reading of the arguments is refused.
int CompareCommand(const CommandLine& line, uint32_t base);
int CompareCommand(int argumentCount, char** arguments, uint32_t base);

}  // namespace ombrel::transfer
