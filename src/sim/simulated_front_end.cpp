// ombrel-sim's front end after its --sim- options.
#include "sim/simulated_front_end.h"

#include <string>
#include <string_view>
#include <vector>

#include "cli/front_end.h"
#include "cli/leading_options.h"
#include "cli/port_option.h"
#include "common/run_failure.h"

namespace ombrel::sim {
namespace {

// A device or an adapter is a real port's: the simulator has a base alone.
void RefusePortKind(const port::PortRequest& request) {
  if (request.kind == port::PortRequest::Kind::kDevice ||
      request.kind == port::PortRequest::Kind::kLptName) {
    throw RunFailure("ombrel-sim simulates a port at an I/O base, not a device such as " +
                         request.device + ": give --port=0xBASE, as in --port=0x278",
                     kExitUsage);
  }
  if (request.kind == port::PortRequest::Kind::kFtdi) {
    throw RunFailure(
        "ombrel-sim emulates an FTDI adapter with --sim-adapter=ft232h, ft2232h, ft232r or "
        "ft245r, not --port=ftdi",
        kExitUsage);
  }
  if (request.kind == port::PortRequest::Kind::kGpio) {
    throw RunFailure("ombrel-sim emulates a GPIO chip with --sim-gpio[=LINES], not --port=gpio",
                     kExitUsage);
  }
}

// A --sim- option anywhere after the front end's first argument, which
// would otherwise be taken for a leading option, an argument or a file.
void RefuseLateSimOptions(int argc, char** argv, int first) {
  for (int i = first + 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (!argument.starts_with("--sim-")) continue;
    const std::string_view before = argv[first];
    throw RunFailure(std::string(argument) + " comes after " +
                         std::string(before.substr(0, before.find('='))) +
                         ": the --sim- options come first",
                     kExitUsage);
  }
}

}  // namespace

int RunSimulatedFrontEnd(const SimOptions& options, int argc, char** argv,
                         const BoardOpener& openBoard) {
  RefuseLateSimOptions(argc, argv, options.firstFrontEndArgument);
  const cli::LeadingReading leading =
      cli::ReadLeadingOptions(argc, argv, options.firstFrontEndArgument);
  const port::PortRequest request = cli::ChosenPort(leading.options, nullptr, cli::kPortBase);
  RefusePortKind(request);
  const uint32_t base = request.base;
  const SimConfig config = options.config;
  std::vector<char*> command = cli::CommandVector(argc, argv, leading.firstCommandArgument);
  return cli::RunFrontEnd(leading.options, static_cast<int>(command.size()) - 1, command.data(),
                          base, [config, base, &openBoard] { return openBoard(config, base); });
}

}  // namespace ombrel::sim
