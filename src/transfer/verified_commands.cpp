// "-w" and "-c" under --verify: the command, then what it wrote read back.
#include "transfer/verified_commands.h"

#include <vector>

#include "common/run_failure.h"
#include "transfer/clear_command.h"
#include "transfer/read_back.h"
#include "transfer/write_command.h"

namespace ombrel::transfer {
namespace {

// A refusal sends nothing and has nothing to verify; a file longer than
// the memory has written every word before it fails, so those are read back.
int Combined(int commandStatus, int verifyStatus) {
  return verifyStatus == kExitSuccess ? commandStatus : verifyStatus;
}

}  // namespace

int VerifiedWriteCommand(const CommandLine& line, uint32_t base) {
  std::vector<image::WordRun> written;
  const int status = WriteCommand(line, base, &written);
  if (written.empty() && status != kExitSuccess) return status;
  return Combined(status, VerifyRuns(written, base));
}

int VerifiedClearCommand(const CommandLine& line, uint32_t base) {
  ClearedWords cleared;
  const int status = ClearCommand(line, base, &cleared);
  if (status != kExitSuccess) return status;
  return VerifyFill(cleared.start, cleared.count, 0, base);
}

}  // namespace ombrel::transfer
