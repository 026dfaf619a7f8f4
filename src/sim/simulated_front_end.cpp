// ombrel-sim's front end after its --sim- options.
#include "sim/simulated_front_end.h"

#include <string>
#include <string_view>
#include <vector>

#include "cli/format_option.h"
#include "cli/front_end.h"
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
        "ombrel-sim emulates an FTDI adapter with --sim-adapter=ft232h, ft2232h or ft232r, "
        "not --port=ftdi",
        kExitUsage);
  }
  if (request.kind == port::PortRequest::Kind::kGpio) {
    throw RunFailure("ombrel-sim emulates a GPIO chip with --sim-gpio[=LINES], not --port=gpio",
                     kExitUsage);
  }
}

// A --sim- option anywhere after the front end's first argument, which
// would otherwise be taken for a leading option, an argument or a file.
void RefuseLateSimOptions(const std::vector<char*>& rest) {
  for (size_t i = 2; i + 1 < rest.size(); ++i) {
    const std::string_view argument = rest[i];
    if (!argument.starts_with("--sim-")) continue;
    const std::string_view first = rest[1];
    throw RunFailure(std::string(argument) + " comes after " +
                         std::string(first.substr(0, first.find('='))) +
                         ": the --sim- options come first",
                     kExitUsage);
  }
}

}  // namespace

int RunSimulatedFrontEnd(const SimOptions& options, int argc, char** argv,
                         const BoardOpener& openBoard) {
  std::vector<char*> rest = cli::CommandArguments(argc, argv, options.firstFrontEndArgument);
  RefuseLateSimOptions(rest);
  const auto format = cli::TakeFormatOption(rest);
  const int restCount = static_cast<int>(rest.size()) - 1;
  const cli::PortOption option =
      cli::ReadPortOption(restCount, rest.data(), nullptr, cli::kPortBase);
  RefusePortKind(option.request);
  const uint32_t base = option.request.base;
  const SimConfig config = options.config;
  std::vector<char*> arguments =
      cli::CommandArguments(restCount, rest.data(), option.firstCommandArgument);
  cli::ApplyFormatOption(format, static_cast<int>(arguments.size()) - 1, arguments.data());
  return cli::RunFrontEnd(static_cast<int>(arguments.size()) - 1, arguments.data(), base,
                          [config, base, &openBoard] { return openBoard(config, base); });
}

}  // namespace ombrel::sim
