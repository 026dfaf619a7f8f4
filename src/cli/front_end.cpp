// The command front end: chooses one command from the first argument.
#include "cli/front_end.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "cli/output_check.h"
#include "cli/usage_text.h"
#include "diag/memory_test.h"
#include "diag/scan_chain_test.h"
#include "link/identification.h"
#include "link/interrupt.h"
#include "link/run_failure.h"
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

bool Is(const char* argument, const char* option) {
  return std::strcmp(argument, option) == 0;
}

}  // namespace

int RunFrontEnd(int argc, char** argv) {
  const uint32_t base = kPortBase;
  bool usage = false;
  int status = kExitSuccess;
  if (argc <= 1) {
    usage = true;
  } else {
    const char* option = argv[1];
    if (Is(option, "-t")) {
      status = RunTests(diag::TestMemoryFast, base);
    } else if (Is(option, "-s")) {
      status = RunTests(diag::TestMemorySlow, base);
    } else if (Is(option, "-c")) {
      link::IdentifyModule(0, base);
      status = transfer::ClearMemory(base);
    } else if (Is(option, "-r")) {
      link::IdentifyModule(0, base);
      status = transfer::ReadCommand(argc, argv, base);
    } else if (Is(option, "-w")) {
      link::IdentifyModule(0, base);
      status = transfer::WriteCommand(argc, argv, base);
    } else if (Is(option, "-i")) {
      std::printf("Input control not implemented yet\n");
      usage = true;
      status = kExitUsage;
    } else if (Is(option, "-o")) {
      ShowOutputs(base);
    } else if (Is(option, "-v")) {
      PrintVersion();
    } else {
      usage = true;
      // "-h" asks for the usage text; anything else is a mistake.
      if (!Is(option, "-h")) status = kExitUsage;
    }
  }
  if (usage) PrintUsage();
  return status;
}

int RunGuarded(int argc, char** argv) {
  try {
    const int status = RunFrontEnd(argc, argv);
    // A signal that came outside a bit cycle (reading a file, say) still
    // ends the run as interrupted; the data register is already restored.
    if (const int signalNumber = link::PendingInterrupt()) {
      std::fflush(stdout);
      std::fprintf(stderr, "ombrel: interrupted by %s\n", strsignal(signalNumber));
      return 128 + signalNumber;
    }
    return status;
  } catch (const RunFailure& failure) {
    std::fflush(stdout);
    std::fprintf(stderr, "ombrel: %s\n", failure.what());
    return failure.status();
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fprintf(stderr, "ombrel: out of memory\n");
    return kExitFailure;
  }
}

}  // namespace ombrel::cli
