// The compare command, "-m": the memory, or a range of it, against an image file.
#pragma once

#include <cstdint>

namespace ombrel::transfer {

// "-m -FILE" and "-m RANGE -FILE", under the file and range rules of "-w":
// one line that says what is compared, then the verify report. Writes
// nothing. 0 when every word matches, kExitTestFailed when one differs.
int CompareCommand(int argumentCount, char** arguments, uint32_t base);

}  // namespace ombrel::transfer
