// The command front end: chooses one command from the first argument.
#include "cli/front_end.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "cli/command_table.h"
#include "cli/port_option.h"
#include "cli/result_files.h"
#include "cli/result_options.h"
#include "cli/usage_text.h"
#include "common/interrupt_signal.h"
#include "common/notice.h"
#include "common/run_failure.h"
#include "link/identification.h"
#include "link/open_port.h"

namespace ombrel::cli {
namespace {

const Command* FindCommand(const char* option) {
  for (const Command& command : CommandTable()) {
    if (std::strcmp(option, command.option) == 0) return &command;
  }
  return nullptr;
}

bool IsHelp(const char* option) {
  return std::strcmp(option, "-h") == 0 || std::strcmp(option, "--help") == 0;
}

// The port opened and, for the memory commands, the module identified.
void PreparePort(PortUse use, uint32_t base, const PortOpener& openPort) {
  if (use == PortUse::kNone) return;
  if (openPort) link::InstallPortBackend(CountAccessesForReport(openPort()));
  if (use == PortUse::kIdentify) link::IdentifyModule(0, base);
  if (use == PortUse::kIdentifyReported) link::IdentifyModule(1, base);
}

// The run's end as the guard saw it: its status and what it printed.
RunEnd Guard(const std::function<int()>& run) {
  try {
    const int status = run();
    // A signal that came outside a bit cycle (reading a file, say) still
    // ends the run as interrupted; the data register is already restored.
    if (const int signalNumber = PendingInterrupt()) {
      Notice(InterruptedBy(signalNumber));
      return {128 + signalNumber, InterruptedBy(signalNumber)};
    }
    return {status, ""};
  } catch (const RunFailure& failure) {
    Notice(failure.what());
    return {failure.status(), failure.what()};
  } catch (const std::bad_alloc&) {
    Notice("out of memory");
    return {kExitFailure, "out of memory"};
  }
}

}  // namespace

int RunFrontEnd(int argc, char** argv, uint32_t base, const PortOpener& openPort) {
  const ResultOptions results = ReadResultOptions(argc, argv);
  if (results.firstCommandArgument > 1) {
    std::vector<char*> rest = CommandArguments(argc, argv, results.firstCommandArgument);
    const char* command = rest.size() > 1 ? rest[1] : nullptr;
    if (command == nullptr || FindCommand(command) != nullptr) {
      CheckResultOptions(results, command);
      BeginResultFiles(results, command);
    }
    return RunFrontEnd(static_cast<int>(rest.size()) - 1, rest.data(), base, openPort);
  }
  if (argc <= 1) {
    PrintUsage();
    return kExitSuccess;
  }
  const Command* command = FindCommand(argv[1]);
  if (command == nullptr) {
    // "-h" and "--help" ask for the usage text; anything else is a mistake.
    if (IsHelp(argv[1])) {
      PrintUsage();
      return kExitSuccess;
    }
    Notice("unknown option '" + std::string(argv[1]) + "'");
    PrintUsage();
    return kExitUsage;
  }
  PreparePort(command->port, base, openPort);
  const int status = command->run(argc, argv, base);
  if (command->thenUsage) PrintUsage();
  return status;
}

int RunGuarded(const std::function<int()>& run) {
  return FinishResultFiles(Guard(run));
}

}  // namespace ombrel::cli
