// The front end's options, in the order they are compared.
#include "cli/command_table.h"

#include <cstdio>
#include <string>

#include "cli/output_check.h"
#include "cli/usage_text.h"
#include "common/notice.h"
#include "common/run_failure.h"
#include "diag/diagnostic_command.h"
#include "diag/memory_check.h"
#include "diag/scan_chain_check.h"
#include "transfer/clear_command.h"
#include "transfer/compare_command.h"
#include "transfer/read_command.h"
#include "transfer/verified_commands.h"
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

int FastTests(const transfer::CommandLine&, uint32_t base) {
  return RunTests(diag::TestMemoryFast, base);
}

int SlowTests(const transfer::CommandLine&, uint32_t base) {
  return RunTests(diag::TestMemorySlow, base);
}

// The identification's report is all the probe prints; no memory frame.
int Probe(const transfer::CommandLine&, uint32_t) {
  return kExitSuccess;
}

// For the commands that take no argument, so that "-t 80-8f" is not taken
// for a test of that range.
int TakesNoArgument(const transfer::CommandLine& line) {
  if (line.count <= 2) return kExitSuccess;
  Notice(std::string(line.arguments[1]) + " takes no argument, but was given '" +
         line.arguments[2] + "'");
  return kExitUsage;
}

int Diagnose(const transfer::CommandLine&, uint32_t base) {
  return diag::DiagnoseMemory(base);
}

int InputControl(const transfer::CommandLine&, uint32_t) {
  std::printf("Input control not implemented yet\n");
  return kExitUsage;
}

int Outputs(const transfer::CommandLine&, uint32_t base) {
  ShowOutputs(base);
  return kExitSuccess;
}

int Version(const transfer::CommandLine&, uint32_t) {
  PrintVersion();
  return kExitSuccess;
}

using enum PortUse;

// One row a command, in the order they are compared.
// clang-format off
constexpr Command kCommands[] = {
    {"-t", kIdentifyReported, FastTests,   false, TakesNoArgument},
    {"-s", kIdentifyReported, SlowTests,   false, TakesNoArgument},
    {"-c", kIdentify, transfer::ClearCommand, false, transfer::CheckClearArguments,
        transfer::VerifiedClearCommand},
    {"-r", kIdentify,         transfer::ReadCommand},
    {"-w", kIdentify,         transfer::WriteCommand, false, nullptr,
        transfer::VerifiedWriteCommand},
    {"-i", kNone,             InputControl, true},
    {"-o", kOpen,             Outputs},
    {"-v", kNone,             Version},
    {"-d", kIdentifyReported, Diagnose,    false, TakesNoArgument},
    {"-p", kIdentifyReported, Probe,       false, TakesNoArgument},
    {"-m", kIdentify,         transfer::CompareCommand},
};
// clang-format on

}  // namespace

std::span<const Command> CommandTable() {
  return kCommands;
}

}  // namespace ombrel::cli
