// The clear command, "-c": every word of the memory, or of one range, set to 0.
#pragma once

#include <cstdint>

#include "transfer/command_line.h"

namespace ombrel::transfer {

// The words a clear set to 0: `count` of them from `start`.
struct ClearedWords {
  int32_t start = 0;
  uint64_t count = 0;
};

// Whether "-c" can take its arguments: nothing, or one range. Otherwise a
// message on standard error and the usage status, before the port is
// touched; kExitSuccess when they can.
int CheckClearArguments(const CommandLine& line);
int CheckClearArguments(int argumentCount, char** arguments);

// "-c" alone: the whole memory. "-c RANGE": only that range, announced in
// the same words. Under line.strict a doubtful range is refused before any
// frame.
int ClearCommand(const CommandLine& line, uint32_t base);
int ClearCommand(int argumentCount, char** arguments, uint32_t base);

// The same, setting `cleared` to the words cleared.
int ClearCommand(const CommandLine& line, uint32_t base, ClearedWords* cleared);
int ClearCommand(int argumentCount, char** arguments, uint32_t base, ClearedWords* cleared);

int ClearMemory(uint32_t base);

}  // namespace ombrel::transfer
