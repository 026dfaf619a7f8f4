// Entry point of ombrel: the front end on the PC's parallel port.
#include <cstdlib>
#include <vector>

#include "cli/format_option.h"
#include "cli/front_end.h"
#include "cli/port_option.h"
#include "cli/result_files.h"
#include "cli/standard_output.h"
#include "common/console_code_page.h"
#include "common/interrupt_signal.h"
#include "common/run_failure.h"
#include "common/standard_descriptors.h"
#include "link/open_port.h"
#include "port/real_port.h"

namespace {

using namespace ombrel;

// The port named by --port or OMBREL_PORT, else the front end's own; then
// the command after the option.
int RunOnChosenPort(int givenCount, char** givenArguments) {
  std::vector<char*> leading(givenArguments, givenArguments + givenCount + 1);
  const auto format = cli::TakeFormatOption(leading);
  const int argc = static_cast<int>(leading.size()) - 1;
  char** argv = leading.data();
  const cli::PortOption option =
      cli::ReadPortOption(argc, argv, std::getenv("OMBREL_PORT"), cli::kPortBase);
  port::PortRequest request = option.request;
  request.base = port::BaseOfRequest(request, cli::kPortBase);
  std::vector<char*> arguments = cli::CommandArguments(argc, argv, option.firstCommandArgument);
  cli::ApplyFormatOption(format, static_cast<int>(arguments.size()) - 1, arguments.data());
  return cli::RunFrontEnd(static_cast<int>(arguments.size()) - 1, arguments.data(), request.base,
                          [request] { return port::OpenRealPort(request); });
}

}  // namespace

int main(int argc, char** argv) {
  if (!OpenMissingStandardDescriptors()) return kExitFailure;
  UseUtf8Console();
  CatchInterrupts();
  cli::NoteCommandLine(argc, argv);
  const int status = cli::RunGuarded([&] { return RunOnChosenPort(argc, argv); });
  link::InstallPortBackend(nullptr);
  return cli::FinishStandardOutput(status);
}
