// The front end's options, in the order they are compared.
#include "cli/command_table.h"

#include <cstdio>

#include "cli/output_check.h"
#include "cli/usage_text.h"
#include "common/run_failure.h"
#include "diag/diagnostic_command.h"
#include "diag/memory_check.h"
#include "diag/scan_chain_check.h"
#include "link/identification.h"
#include "transfer/clear_command.h"
#include "transfer/read_command.h"
#include "transfer/write_command.h"

namespace ombrel::cli {
namespace {

using MemoryTest = int (*)(uint32_t);

// Identification with its report, the scan chain test, then the memory test
// whatever the chain showed. Errors found by either give the test status.
int RunTests(MemoryTest memoryTest, uint32_t base) {
  link::IdentifyModule(1, base);
  const int chain = diag::TestScanChain(base);
  if (chain == kExitFailure) return chain;
  const int memory = memoryTest(base);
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
  link::IdentifyModule(0, base);
  return transfer::ClearMemory(base);
}

int Read(int argc, char** argv, uint32_t base) {
  link::IdentifyModule(0, base);
  return transfer::ReadCommand(argc, argv, base);
}

int Write(int argc, char** argv, uint32_t base) {
  link::IdentifyModule(0, base);
  return transfer::WriteCommand(argc, argv, base);
}

int InputControl(int, char**, uint32_t) {
  std::printf("Input control not implemented yet\n");
  return kExitUsage;
}

int Outputs(int, char**, uint32_t base) {
  ShowOutputs(base);
  return kExitSuccess;
}

// Identification with its report, then the data lines, the address lines
// and every cell.
int Diagnose(int, char**, uint32_t base) {
  link::IdentifyModule(1, base);
  return diag::DiagnoseMemory(base);
}

int Version(int, char**, uint32_t) {
  PrintVersion();
  return kExitSuccess;
}

// One row a command, in the order they are compared.
// clang-format off
constexpr Command kCommands[] = {
    {"-t", FastTests},
    {"-s", SlowTests},
    {"-c", Clear},
    {"-r", Read},
    {"-w", Write},
    {"-i", InputControl, true},
    {"-o", Outputs},
    {"-v", Version},
    {"-d", Diagnose},
};
// clang-format on

}  // namespace

std::span<const Command> CommandTable() {
  return kCommands;
}

}  // namespace ombrel::cli
