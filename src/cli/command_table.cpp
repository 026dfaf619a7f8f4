// The front end's options, in the order they are compared.
#include "cli/command_table.h"

#include <cstdio>

#include "cli/output_check.h"
#include "cli/usage_text.h"
#include "common/run_failure.h"
#include "diag/diagnostic_command.h"
#include "diag/memory_check.h"
#include "diag/scan_chain_check.h"
#include "transfer/clear_command.h"
#include "transfer/read_command.h"
#include "transfer/write_command.h"

namespace ombrel::cli {
namespace {

using MemoryTest = int (*)(uint32_t);

// The memory test; where it cannot be carried out (a module it refuses, a
// module gone silent) after the chain test found errors, those errors are
// the run's result: the failure's message stands, with the test status.
int MemoryTestAfterChain(MemoryTest memoryTest, int chain, uint32_t base) {
  try {
    return memoryTest(base);
  } catch (const RunFailure& failure) {
    if (chain != kExitTestFailed || failure.status() != kExitFailure) throw;
    throw RunFailure(failure.what(), kExitTestFailed);
  }
}

// The scan chain test, then the memory test whatever the chain showed.
// Errors found by either give the test status.
int RunTests(MemoryTest memoryTest, uint32_t base) {
  const int chain = diag::TestScanChain(base);
  if (chain == kExitFailure) return chain;
  const int memory = MemoryTestAfterChain(memoryTest, chain, base);
  if (memory == kExitFailure) return memory;
  return (chain == kExitTestFailed || memory == kExitTestFailed) ? kExitTestFailed : kExitSuccess;
}

int FastTests(int, char**, uint32_t base) {
  return RunTests(diag::TestMemoryFast, base);
}

int SlowTests(int, char**, uint32_t base) {
  return RunTests(diag::TestMemorySlow, base);
}

int Clear(int, char**, uint32_t base) {
  return transfer::ClearMemory(base);
}

int Diagnose(int, char**, uint32_t base) {
  return diag::DiagnoseMemory(base);
}

int InputControl(int, char**, uint32_t) {
  std::printf("Input control not implemented yet\n");
  return kExitUsage;
}

int Outputs(int, char**, uint32_t base) {
  ShowOutputs(base);
  return kExitSuccess;
}

int Version(int, char**, uint32_t) {
  PrintVersion();
  return kExitSuccess;
}

using enum PortUse;

// One row a command, in the order they are compared.
// clang-format off
constexpr Command kCommands[] = {
    {"-t", kIdentifyReported, FastTests},
    {"-s", kIdentifyReported, SlowTests},
    {"-c", kIdentify,         Clear},
    {"-r", kIdentify,         transfer::ReadCommand},
    {"-w", kIdentify,         transfer::WriteCommand},
    {"-i", kNone,             InputControl, true},
    {"-o", kOpen,             Outputs},
    {"-v", kNone,             Version},
    {"-d", kIdentifyReported, Diagnose},
};
// clang-format on

}  // namespace

std::span<const Command> CommandTable() {
  return kCommands;
}

}  // namespace ombrel::cli
