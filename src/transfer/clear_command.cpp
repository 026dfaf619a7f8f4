// The clear command, "-c": every word of the memory, or of one range, set to 0.
#include "transfer/clear_command.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "common/console.h"
#include "common/notice.h"
#include "common/run_failure.h"
#include "link/memory_frames.h"
#include "link/module_geometry.h"
#include "transfer/argument_messages.h"
#include "transfer/clear_arguments.h"
#include "transfer/range_arguments.h"
#include "transfer/word_transfers.h"

namespace ombrel::transfer {
namespace {

// One run, once the line before it is out.
void ClearRun(int32_t start, int32_t end, uint32_t base) {
  FlushPrinted();
  ClearWordsFrom(start, end, base);
}

int RefuseClearArguments(const std::string& why) {
  Notice("-c takes a RANGE, as in -c 80-8f, or nothing; " + why);
  return kExitUsage;
}

int ClearRange(const CommandLine& line, uint32_t base, ClearedWords* cleared) {
  link::RequireSupportedModule();
  const ClearArguments read = ReadClearArguments(line);
  const RangeArgument& range = read.range;
  if (!IsValidRange(range)) {
    Print("Problems parsing the range.  Both values should be between (0-%lx)\n",
          static_cast<unsigned long>(link::moduleGeometry.lastAddress));
    NoteRangeRefused(read.first, range, "-c");
    return kExitFailure;
  }
  if (!SettleArgumentNotes(read.notes, line.strict)) return kExitUsage;
  const auto start = static_cast<int32_t>(range.start);
  const auto end = static_cast<int32_t>(range.end);
  Print("Clearing memory:  writing zeros from %lx-%lx (hex)\n", static_cast<unsigned long>(start),
        static_cast<unsigned long>(end));
  ClearRun(start, end, base);
  if (cleared != nullptr) *cleared = {start, static_cast<uint64_t>(end - start) + 1};
  return kExitSuccess;
}

}  // namespace

int CheckClearArguments(const CommandLine& line) {
  return CheckClearArguments(line.count, line.arguments);
}

int CheckClearArguments(int argumentCount, char** arguments) {
  const ClearArguments read = ReadClearForm(CommandLine{argumentCount, arguments, false});
  return read.refusal.empty() ? kExitSuccess : RefuseClearArguments(read.refusal);
}

int ClearCommand(const CommandLine& line, uint32_t base, ClearedWords* cleared) {
  if (line.count == 3) return ClearRange(line, base, cleared);
  const int status = ClearMemory(base);
  if (cleared != nullptr) {
    *cleared = {0, static_cast<uint64_t>(link::moduleGeometry.lastAddress) + 1};
  }
  return status;
}

int ClearCommand(const CommandLine& line, uint32_t base) {
  return ClearCommand(line, base, nullptr);
}

int ClearCommand(int argumentCount, char** arguments, uint32_t base, ClearedWords* cleared) {
  return ClearCommand(CommandLine{argumentCount, arguments, false}, base, cleared);
}

int ClearCommand(int argumentCount, char** arguments, uint32_t base) {
  return ClearCommand(argumentCount, arguments, base, nullptr);
}

// The whole memory in one run from address 0.
int ClearMemory(uint32_t base) {
  link::RequireSupportedModule();
  const int32_t last = link::moduleGeometry.lastAddress;
  Print("Clearing memory:  writing zeros from 0-%lx (hex)\n", static_cast<unsigned long>(last));
  ClearRun(0, last, base);
  return kExitSuccess;
}

}  // namespace ombrel::transfer
