// Entry point of ombrel: the front end on the PC's parallel port.
#include <cstdlib>
#include <vector>

#include "cli/front_end.h"
#include "cli/leading_options.h"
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

// The leading options; the port named by --port or OMBREL_PORT, else the
// front end's own; then the command after the options.
int RunOnChosenPort(int argc, char** argv) {
  const cli::LeadingReading leading = cli::ReadLeadingOptions(argc, argv);
  port::PortRequest request =
      cli::ChosenPort(leading.options, std::getenv("OMBREL_PORT"), cli::kPortBase);
  request.base = port::BaseOfRequest(request, cli::kPortBase);
  std::vector<char*> command = cli::CommandVector(argc, argv, leading.firstCommandArgument);
  return cli::RunFrontEnd(leading.options, static_cast<int>(command.size()) - 1, command.data(),
                          request.base, [request] { return port::OpenRealPort(request); });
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
