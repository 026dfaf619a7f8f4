// Entry point of ombrel-sim: the front end on a simulated module. It sits with
// the simulator because it is the one program that links both.
#include <cerrno>
#include <cstdio>
#include <memory>

#include "cli/front_end.h"
#include "cli/result_files.h"
#include "cli/standard_output.h"
#include "cli/usage_text.h"
#include "common/console_code_page.h"
#include "common/interrupt_signal.h"
#include "common/run_failure.h"
#include "common/standard_descriptors.h"
#include "link/open_port.h"
#include "port/ftdi/ftdi_port.h"
#include "sim/emulated_ftdi_transport.h"
#ifdef __linux__
#include "port/linux/gpio_port.h"
#include "sim/emulated_gpio_chip.h"
#endif
#include "sim/sim_eeprom.h"
#include "sim/sim_options.h"
#include "sim/simulated_front_end.h"
#include "sim/simulated_port.h"

namespace {

using namespace ombrel;

// The board, and the USB log of the adapter that may stand before it.
struct OpenedBoard {
  sim::SimulatedPort* board = nullptr;      // owned by the link layer
  port::ftdi::FtdiPort* adapter = nullptr;  // likewise, in front of the board
  std::FILE* usbLog = nullptr;
  std::string usbLogPath;

  // False, after a message, when a file could not be written whole. The
  // adapter gives the chip back first, so that the logs show it.
  bool CloseFiles() {
    if (adapter != nullptr) adapter->GiveBack();
    bool closed = board == nullptr || board->CloseFiles();
    if (usbLog != nullptr && std::fclose(usbLog) != 0) {
      std::fprintf(stderr, "ombrel: cannot write the USB log %s\n", usbLogPath.c_str());
      closed = false;
    }
    usbLog = nullptr;
    return closed;
  }
};

// The simulated board, behind an emulated FTDI chip when one is asked for.
std::unique_ptr<port::PortBackend> PowerUpBoard(const sim::SimConfig& config, uint32_t base,
                                                OpenedBoard& opened) {
  auto board = std::make_unique<sim::SimulatedPort>(config, base);
  sim::SimulatedPort* const simulated = board.get();
  if (config.gpioLines) {
#ifdef __linux__
    auto chips = std::make_shared<sim::EmulatedGpioChips>(std::vector<sim::EmulatedChipSetup>{{}},
                                                          sim::EmulatedWiring(*config.gpioLines),
                                                          std::move(board), config.initialData);
    port::PortRequest request;
    request.kind = port::PortRequest::Kind::kGpio;
    request.lines = *config.gpioLines;
    auto lines = port::gpio::OpenGpioPort(request, base, std::move(chips));
    opened.board = simulated;
    return lines;
#else
    throw RunFailure("this build has no GPIO backend: --sim-gpio needs Linux", kExitUsage);
#endif
  }
  if (!config.adapter) {
    opened.board = simulated;
    return board;
  }
  if (!config.usbLogPath.empty()) {
    opened.usbLog = std::fopen(config.usbLogPath.c_str(), sim::kLogOpenMode);
    if (opened.usbLog == nullptr) {
      const int error = errno;
      throw RunFailure(SystemErrorText("cannot open USB log " + config.usbLogPath, error));
    }
    opened.usbLogPath = config.usbLogPath;
  }
  auto transport = std::make_unique<sim::EmulatedFtdiTransport>(
      *config.adapter, std::move(board), opened.usbLog, sim::EmulatedStart(config),
      sim::EmulatedEeprom(config));
  auto adapter =
      std::make_unique<port::ftdi::FtdiPort>(std::move(transport), *config.adapter, base);
  opened.board = simulated;  // only now: a failed set-up has taken the board down
  opened.adapter = adapter.get();
  return adapter;
}

// The --sim- options, then their help text or the front end on the board
// they describe. `options` keeps them for the end of the run.
int RunSim(int argc, char** argv, sim::SimOptions& options, OpenedBoard& opened) {
  options = sim::ParseSimOptions(argc, argv);
  if (options.help) {
    std::fputs(sim::SimHelpText().c_str(), stdout);
    std::fputs(sim::SramPathLine(options.config).c_str(), stdout);
    return kExitSuccess;
  }
  return sim::RunSimulatedFrontEnd(options, argc, argv,
                                   [&opened](const sim::SimConfig& config, uint32_t base) {
                                     return PowerUpBoard(config, base, opened);
                                   });
}

}  // namespace

int main(int argc, char** argv) {
  if (!OpenMissingStandardDescriptors()) return kExitFailure;
  UseUtf8Console();
  CatchInterrupts();
  cli::NoteCommandLine(argc, argv);
  cli::SetProgramUsageLine(
      "--sim-help          -> the simulator's own options: the board, its faults, the logs\n");
  sim::SimOptions options;
  OpenedBoard opened;
  int status = cli::RunGuarded([&] { return RunSim(argc, argv, options, opened); });
  // A log or trace that was not written whole makes the run a failure; a
  // run that touched no port leaves none from an earlier run.
  bool filesWhole = opened.CloseFiles();
  if (opened.board == nullptr && !sim::EmptyUntouchedPortFiles(options.config)) filesWhole = false;
  if (!filesWhole && status == kExitSuccess) status = kExitFailure;
  link::InstallPortBackend(nullptr);
  return cli::FinishStandardOutput(status);
}
