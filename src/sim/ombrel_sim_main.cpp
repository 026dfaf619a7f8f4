// Entry point of ombrel-sim: the front end on a simulated module.
#include <cstdio>
#include <memory>
#include <vector>

#include "cli/front_end.h"
#include "link/interrupt.h"
#include "link/port_io.h"
#include "link/run_failure.h"
#include "sim/sim_options.h"
#include "sim/simulated_port.h"

int main(int argc, char** argv) {
  using namespace ombrel;
  link::CatchInterrupts();
  sim::SimOptions options;
  try {
    options = sim::ParseSimOptions(argc, argv);
  } catch (const RunFailure& failure) {
    std::fprintf(stderr, "ombrel: %s\n", failure.what());
    return failure.status();
  }
  if (options.help) {
    std::fputs(sim::SimHelpText(), stdout);
    return kExitSuccess;
  }
  // The front end sees the program name, then everything after the --sim- options.
  std::vector<char*> arguments{argv[0]};
  for (int i = options.firstFrontEndArgument; i < argc; ++i) arguments.push_back(argv[i]);
  arguments.push_back(nullptr);
  link::InstallPortBackend(std::make_unique<sim::SimulatedPort>(options.config, cli::kPortBase));
  const int status = cli::RunGuarded(static_cast<int>(arguments.size()) - 1, arguments.data());
  link::InstallPortBackend(nullptr);
  return status;
}
