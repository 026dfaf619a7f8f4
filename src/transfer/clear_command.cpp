// The clear command, "-c": every word of the memory, or of one range, set to 0.
#include "transfer/clear_command.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/console.h"
#include "common/notice.h"
#include "common/progress_line.h"
#include "common/run_failure.h"
#include "link/memory_frames.h"
#include "link/module_geometry.h"
#include "transfer/argument_messages.h"
#include "transfer/range_arguments.h"

namespace ombrel::transfer {
namespace {

// One run: a random-access write of 0 at `start`, then a clear frame, one
// bit cycle each, for every further address up to `end`.
void ClearRun(int32_t start, int32_t end, uint32_t base) {
  FlushPrinted();
  ProgressLine progress("clearing", static_cast<uint64_t>(end - start) + 1);
  link::FrameQueue queue(base);
  queue.WriteAt(start, 0);
  const int32_t further = end - start;
  for (int32_t cleared = 0; cleared < further;) {
    const int32_t count = std::min<int32_t>(further - cleared, link::kWordsPerRun);
    for (int32_t k = 0; k < count; ++k) queue.ClearNext();
    cleared += count;
    progress.Tick(static_cast<uint64_t>(cleared));
  }
  queue.Flush();
}

int RefuseClearArguments(const std::string& why) {
  Notice("-c takes a RANGE, as in -c 80-8f, or nothing; " + why);
  return kExitUsage;
}

int ClearRange(std::string_view rangeText, bool strict, uint32_t base, ClearedWords* cleared) {
  link::RequireSupportedModule();
  const RangeArgument range = ParseRange(rangeText);
  if (!IsValidRange(range)) {
    Print("Problems parsing the range.  Both values should be between (0-%lx)\n",
          static_cast<unsigned long>(link::moduleGeometry.lastAddress));
    NoteRangeRefused(rangeText, range, "-c");
    return kExitFailure;
  }
  ArgumentNotes notes;
  NoteRangeRead(rangeText, range, notes);
  if (!SettleArgumentNotes(notes, strict)) return kExitUsage;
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
  if (argumentCount <= 2) return kExitSuccess;
  if (argumentCount > 3) return RefuseClearArguments("it was given more than one argument");
  const std::string_view text = arguments[2];
  if (ContainsDash(text)) return kExitSuccess;
  std::string why = "'";
  why.append(text).append("' is not a range");
  return RefuseClearArguments(why);
}

int ClearCommand(const CommandLine& line, uint32_t base, ClearedWords* cleared) {
  if (line.count == 3) return ClearRange(line.arguments[2], line.strict, base, cleared);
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
