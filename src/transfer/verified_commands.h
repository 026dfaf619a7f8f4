// "-w" and "-c" under --verify: the command, then what it wrote read back.
#pragma once

#include <cstdint>

#include "transfer/command_line.h"

namespace ombrel::transfer {

// The command with its own output and status; then, when it got as far as
// writing, the words it wrote are read back and the verify report printed.
// The status is then kExitTestFailed when a word differs, else the command's.
int VerifiedWriteCommand(const CommandLine& line, uint32_t base);
int VerifiedClearCommand(const CommandLine& line, uint32_t base);

}  // namespace ombrel::transfer
