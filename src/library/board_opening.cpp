// The port of a library board: a real one from any --port form, or a simulated board.
#include "library/board_opening.h"

#include <cstdio>
#include <vector>

#include "cli/front_end.h"
#include "cli/port_option.h"
#include "common/run_failure.h"
#include "port/ftdi/ftdi_port.h"
#include "port/real_port.h"
#include "sim/emulated_ftdi_transport.h"
#include "sim/sim_options.h"
#include "sim/simulated_port.h"

namespace ombrel::library {
namespace {

bool Empty(const SimulatedBoardOptions& sim) {
  return sim.sram.empty() && sim.pnp == -1 && sim.faults.empty() && sim.adapter.empty();
}

// The --sim- options ombrel-sim would be given, read by its own parser so
// that a refused one is refused in its words.
sim::SimConfig SimulatedConfig(const SimulatedBoardOptions& sim) {
  std::vector<std::string> options = {"ombrel-sim"};
  if (!sim.sram.empty()) options.push_back("--sim-sram=" + sim.sram);
  if (sim.pnp != -1) {
    if (sim.pnp < 0 || sim.pnp > 0xFF) {
      throw RunFailure("the PnP byte " + std::to_string(sim.pnp) + " is not a byte (0-255)",
                       kExitUsage);
    }
    char pnp[16];
    std::snprintf(pnp, sizeof pnp, "%x", static_cast<unsigned>(sim.pnp));
    options.push_back(std::string("--sim-pnp=") + pnp);
  }
  for (const std::string& fault : sim.faults) options.push_back("--sim-fault=" + fault);
  if (!sim.adapter.empty()) options.push_back("--sim-adapter=" + sim.adapter);
  std::vector<const char*> argv;
  for (const std::string& option : options) argv.push_back(option.c_str());
  argv.push_back(nullptr);
  return sim::ParseSimOptions(static_cast<int>(options.size()), argv.data()).config;
}

// As ombrel-sim powers it up: behind an emulated FTDI chip when one is asked for.
std::unique_ptr<port::PortBackend> PowerUpBoard(const sim::SimConfig& config) {
  const uint32_t base = cli::kPortBase;
  auto board = std::make_unique<sim::SimulatedPort>(config, base);
  if (!config.adapter) return board;
  auto transport =
      std::make_unique<sim::EmulatedFtdiTransport>(*config.adapter, std::move(board), nullptr);
  return std::make_unique<port::ftdi::FtdiPort>(std::move(transport), *config.adapter, base);
}

}  // namespace

std::unique_ptr<port::PortBackend> OpenBoardPort(const std::string& port,
                                                 const SimulatedBoardOptions& sim) {
  if (port == kSimulatedPort) return PowerUpBoard(SimulatedConfig(sim));
  if (!Empty(sim)) {
    throw RunFailure(
        "sram, pnp, faults and adapter set up a simulated board: they go with \"sim\", not " +
            (port.empty() ? std::string("the default port") : "\"" + port + "\""),
        kExitUsage);
  }
  port::PortRequest request;
  if (!port.empty()) request = cli::ParsePort(port, "--port");
  request.base = port::BaseOfRequest(request, cli::kPortBase);
  return port::OpenRealPort(request);
}

}  // namespace ombrel::library
