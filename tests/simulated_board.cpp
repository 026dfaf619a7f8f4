// A simulated board for whole runs of ombrel-sim.
#include "simulated_board.h"

namespace ombrel::test {

RunResult SimulatedBoardTest::RunOn(const std::string& sramOption,
                                    std::vector<std::string> arguments) const {
  std::vector<std::string> options;
  if (!pnp.empty()) options.push_back("--sim-pnp=" + pnp);
  options.push_back("--sim-sram=" + sramOption);
  if (logged) options.push_back("--sim-log=" + LogPath());
  arguments.insert(arguments.begin(), options.begin(), options.end());
  return RunSim(folder.path(), arguments);
}

std::string SimulatedBoardTest::Counting(size_t size, int from) {
  std::string bytes;
  for (size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(from + static_cast<int>(i)));
  return bytes;
}

}  // namespace ombrel::test
