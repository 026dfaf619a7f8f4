// A test board for the Windows build: a library named like the port-I/O
// library, with its two functions, behind which sits the simulated module.
// Placed beside ombrel.exe it lets the real port path run whole commands.
// Its set-up comes from OMBREL_SIM_OPTIONS: --sim- options as ombrel-sim
// takes them, separated by spaces, and then, as for ombrel-sim, --port=0xBASE
// for a board on another base than 0x378.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/front_end.h"
#include "cli/port_option.h"
#include "common/run_failure.h"
#include "sim/sim_options.h"
#include "sim/simulated_port.h"

namespace {

using ombrel::RunFailure;

// Addresses other than the board's have nothing behind them and read as a
// floating bus.
constexpr UCHAR kFloatingBus = 0xFF;

// Powered off (its log closed, its SRAM image released) with the library's
// static objects when the library is unloaded.
std::unique_ptr<ombrel::sim::SimulatedPort> board;

struct BoardSetUp {
  ombrel::sim::SimConfig config;
  uint32_t base;
};

BoardSetUp SetUpFromEnvironment() {
  const char* text = std::getenv("OMBREL_SIM_OPTIONS");
  std::vector<std::string> words{"inpoutx64.dll"};
  std::istringstream split(text != nullptr ? text : "");
  for (std::string word; split >> word;) words.push_back(word);
  std::vector<char*> arguments;
  for (std::string& word : words) arguments.push_back(word.data());
  const int count = static_cast<int>(arguments.size());
  const ombrel::sim::SimOptions options = ombrel::sim::ParseSimOptions(count, arguments.data());
  const int rest = options.firstFrontEndArgument;
  const ombrel::cli::PortOption port = ombrel::cli::ReadPortOption(
      count - rest + 1, arguments.data() + rest - 1, nullptr, ombrel::cli::kPortBase);
  if (options.help || rest - 1 + port.firstCommandArgument != count ||
      port.request.kind == ombrel::port::PortRequest::Kind::kDevice) {
    throw RunFailure("OMBREL_SIM_OPTIONS holds --sim-NAME=VALUE options and --port=0xBASE only",
                     ombrel::kExitUsage);
  }
  return {options.config, port.request.base};
}

// Powered at the first access, like ombrel-sim's port. A board that cannot
// be set up ends the process: a failure cannot cross the library's C calls.
ombrel::sim::SimulatedPort& Board() {
  if (!board) {
    try {
      const BoardSetUp setUp = SetUpFromEnvironment();
      board = std::make_unique<ombrel::sim::SimulatedPort>(setUp.config, setUp.base);
    } catch (const RunFailure& failure) {
      std::fflush(stdout);
      std::fprintf(stderr, "ombrel board: %s\n", failure.what());
      std::exit(failure.status());
    }
  }
  return *board;
}

}  // namespace

extern "C" __declspec(dllexport) UCHAR WINAPI DlPortReadPortUchar(ULONG port) {
  ombrel::sim::SimulatedPort& at = Board();
  if (port == at.Base()) return at.ReadData();
  if (port == at.Base() + 1) return at.ReadStatus();
  return kFloatingBus;
}

extern "C" __declspec(dllexport) void WINAPI DlPortWritePortUchar(ULONG port, UCHAR value) {
  ombrel::sim::SimulatedPort& at = Board();
  if (port == at.Base()) at.WriteData(value);
}
