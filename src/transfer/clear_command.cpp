// The clear command, "-c": every word of the memory set to 0.
#include "transfer/clear_command.h"

#include <algorithm>
#include <cstdio>

#include "common/progress_line.h"
#include "common/run_failure.h"
#include "link/memory_frames.h"
#include "link/module_geometry.h"

namespace ombrel::transfer {

// One run: a random-access write of 0 at address 0, then a clear frame, one
// bit cycle each, for every further address.
int ClearMemory(uint32_t base) {
  link::RequireSupportedModule();
  const int32_t last = link::moduleGeometry.lastAddress;
  std::printf("Clearing memory:  writing zeros from 0-%lx (hex)\n",
              static_cast<unsigned long>(last));
  std::fflush(stdout);
  ProgressLine progress("clearing", static_cast<uint64_t>(last) + 1);
  link::WriteWordAt(0, 0, base);
  for (int32_t cleared = 0; cleared < last;) {
    const int32_t count = std::min<int32_t>(last - cleared, link::kWordsPerRun);
    link::ClearNextWords(count, base);
    cleared += count;
    progress.Tick(static_cast<uint64_t>(cleared));
  }
  return kExitSuccess;
}

}  // namespace ombrel::transfer
