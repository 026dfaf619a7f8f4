// Entry point of ombrel-sim: the front end on a simulated module. It sits with
// the simulator because it is the one program that links both.
#include <cstdio>
#include <memory>
#include <vector>

#include "cli/front_end.h"
#include "common/interrupt_signal.h"
#include "common/run_failure.h"
#include "link/port_io.h"
#include "sim/sim_options.h"
#include "sim/simulated_port.h"

int main(int argc, char** argv) {
  using namespace ombrel;
  CatchInterrupts();
  sim::SimOptions options;
  try {
    options = sim::ParseSimOptions(argc, argv);
  } catch (const RunFailure& failure) {
    std::fprintf(stderr, "ombrel: %s\n", failure.what());
    return failure.status();
  }
  if (options.help) {
    std::fputs(sim::SimHelpText().c_str(), stdout);
    return kExitSuccess;
  }
  // The front end sees the program name, then everything after the --sim- options.
  std::vector<char*> arguments{argv[0]};
  for (int i = options.firstFrontEndArgument; i < argc; ++i) arguments.push_back(argv[i]);
  arguments.push_back(nullptr);
  const sim::SimConfig config = options.config;
  link::InstallPortOpener(
      [config] { return std::make_unique<sim::SimulatedPort>(config, cli::kPortBase); });
  const int status = cli::RunGuarded(static_cast<int>(arguments.size()) - 1, arguments.data());
  link::InstallPortBackend(nullptr);
  return status;
}
