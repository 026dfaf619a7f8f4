// The command front end: chooses one command from the first argument.
#include "cli/front_end.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cli/command_table.h"
#include "cli/format_option.h"
#include "cli/result_files.h"
#include "cli/result_options.h"
#include "cli/standard_output.h"
#include "cli/usage_text.h"
#include "common/interrupt_signal.h"
#include "common/notice.h"
#include "common/run_failure.h"
#include "link/identification.h"
#include "link/open_port.h"
#include "transfer/argument_notes.h"
#include "transfer/command_line.h"

namespace ombrel::cli {
namespace {

const Command* FindCommand(const char* option) {
  for (const Command& command : CommandTable()) {
    if (std::strcmp(option, command.option) == 0) return &command;
  }
  return nullptr;
}

// Windows programs take /? for their help too.
#ifdef _WIN32
constexpr bool kSlashHelp = true;
#else
constexpr bool kSlashHelp = false;
#endif

bool IsHelp(const char* option) {
  return std::strcmp(option, "-h") == 0 || std::strcmp(option, "--help") == 0 ||
         (kSlashHelp && std::strcmp(option, "/?") == 0);
}

// The port opened and, for the memory commands, the module identified.
void PreparePort(PortUse use, uint32_t base, const PortOpener& openPort) {
  if (use == PortUse::kNone) return;
  if (openPort) link::InstallPortBackend(CountAccessesForReport(openPort()));
  if (use == PortUse::kIdentify) link::IdentifyModule(0, base);
  if (use == PortUse::kIdentifyReported) link::IdentifyModule(1, base);
}

// The reason a run ends with, on standard error unless the signal that
// ended it asks for silence; the report keeps it either way.
RunEnd Ending(int status, const std::string& reason) {
  const int signalNumber = status > 128 ? status - 128 : 0;
  if (signalNumber == 0 || !EndsSilently(signalNumber)) {
    Notice(reason);
    return {status, ""};
  }
  return {status, reason};
}

// The run's end as the guard saw it: its status, and its reason when that
// was not printed.
RunEnd Guard(const std::function<int()>& run) {
  RunEnd end;
  try {
    end.status = run();
    // A signal that came outside a bit cycle (reading a file, say) still
    // ends the run as interrupted; the data register is already restored.
    if (const int signalNumber = PendingInterrupt()) {
      end = Ending(128 + signalNumber, InterruptedBy(signalNumber));
    }
  } catch (const RunFailure& failure) {
    end = Ending(failure.status(), failure.what());
  } catch (const std::bad_alloc&) {
    end = Ending(kExitFailure, "out of memory");
  }
  return end;
}

// Every notice of the run, then the reason that was not printed.
std::string MessageOfRun(const std::string& unprinted) {
  std::string message;
  for (const std::string& notice : NoticesWritten()) {
    message += (message.empty() ? "" : "\n") + notice;
  }
  if (!unprinted.empty()) message += (message.empty() ? "" : "\n") + unprinted;
  return message;
}

int RefuseVerify(const char* option) {
  if (option == nullptr) {
    Notice("--verify goes before -w or -c, and none follows it");
  } else {
    Notice("--verify goes with -w and -c only, not with " + std::string(option));
  }
  return kExitUsage;
}

// "-d --report=r.json": the option is the command's argument there, not an
// option. Under --strict that is a refusal.
bool SettleLeadingOptionsAfterCommand(int argc, char** argv, bool strict) {
  transfer::ArgumentNotes notes;
  for (int i = 2; i < argc; ++i) {
    if (!IsLeadingOption(argv[i])) continue;
    std::string meant = std::string(argv[i]) + " " + argv[1];
    for (int k = 2; k < argc; ++k) {
      if (k != i) meant += std::string(" ") + argv[k];
    }
    notes.push_back({std::string(argv[i]) + " goes before the command, as in " + meant});
  }
  return transfer::SettleArgumentNotes(notes, strict);
}

// Arguments the command does not take are refused before the port is
// touched; then the port, then the command (under --verify, its form that
// reads back what it wrote).
int RunCommand(const Command& command, const LeadingOptions& options, int argc, char** argv,
               uint32_t base, const PortOpener& openPort) {
  const transfer::CommandLine line{argc, argv, options.strict};
  if (!SettleLeadingOptionsAfterCommand(argc, argv, options.strict)) return kExitUsage;
  if (command.checkArguments != nullptr) {
    const int refused = command.checkArguments(line);
    if (refused != kExitSuccess) return refused;
  }
  PreparePort(command.port, base, openPort);
  return (options.verify ? command.runVerified : command.run)(line, base);
}

// The report and the fail map, checked against the command and opened.
void BeginResults(const LeadingOptions& options, int argc, char** argv) {
  if (options.reportPath.empty() && options.failMapPath.empty()) return;
  const char* command = argc > 1 ? argv[1] : nullptr;
  if (command != nullptr && FindCommand(command) == nullptr) return;
  const ResultOptions results{options.reportPath, options.failMapPath};
  CheckResultOptions(results, command);
  BeginResultFiles(results, command);
}

int RunCommandLine(const LeadingOptions& options, int argc, char** argv, uint32_t base,
                   const PortOpener& openPort) {
  ApplyFormatOption(options.format, argc, argv);
  BeginResults(options, argc, argv);
  // Only the commands that write take --verify; others are refused untouched.
  if (options.verify) {
    if (argc <= 1) return RefuseVerify(nullptr);
    const Command* command = FindCommand(argv[1]);
    if (command == nullptr || command->runVerified == nullptr) return RefuseVerify(argv[1]);
    return RunCommand(*command, options, argc, argv, base, openPort);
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
    if (std::strcmp(argv[1], "--version") == 0)
      return RunCommand(*FindCommand("-v"), options, argc, argv, base, openPort);
    Notice("unknown option '" + std::string(argv[1]) + "'");
    PrintUsage();
    return kExitUsage;
  }
  const int status = RunCommand(*command, options, argc, argv, base, openPort);
  if (command->thenUsage) PrintUsage();
  return status;
}

}  // namespace

int RunFrontEnd(const LeadingOptions& options, int argc, char** argv, uint32_t base,
                const PortOpener& openPort) {
  return RunCommandLine(options, argc, argv, base, openPort);
}

int RunFrontEnd(int argc, char** argv, uint32_t base, const PortOpener& openPort) {
  const LeadingReading reading = ReadLeadingOptions(argc, argv);
  std::vector<char*> command = CommandVector(argc, argv, reading.firstCommandArgument);
  return RunCommandLine(reading.options, static_cast<int>(command.size()) - 1, command.data(), base,
                        openPort);
}

std::vector<char*> CommandVector(int argc, char** argv, int first) {
  std::vector<char*> arguments{argv[0]};
  for (int i = first; i < argc; ++i) arguments.push_back(argv[i]);
  arguments.push_back(nullptr);
  return arguments;
}

int RunGuarded(const std::function<int()>& run) {
  ForgetNotices();
  RunEnd end = Guard(run);
  end.status = FlushStandardOutput(end.status);
  end.message = MessageOfRun(end.message);
  return FinishResultFiles(end);
}

}  // namespace ombrel::cli
