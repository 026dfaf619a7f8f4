// GPIO chips as the kernel's character device shows them, emulated at the
// ioctl boundary, one of them wired to the simulated board: what ombrel-sim
// --sim-gpio reaches the board through, and what the GPIO backend's tests
// open.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "port/gpio/gpio_calls.h"
#include "port/port_backend.h"

struct gpio_v2_line_config;

namespace ombrel::sim {

// One chip: its node, label, lines, and what stands in a user's way.
struct EmulatedChipSetup {
  std::string path = "/dev/gpiochip0";
  std::string label = "pinctrl-bcm2711";
  unsigned lines = 58;                   // named "GPIO0" on
  std::map<unsigned, std::string> held;  // lines another consumer holds
  bool denied = false;                   // the node refuses our open (EACCES)
  std::string group = "gpio";            // which owns the node
  std::string turnNode;                  // a file our runs take turns on, or ""
};

// Counts of the calls, for the bench and the tests.
struct GpioCallCounts {
  uint64_t sets = 0;
  uint64_t gets = 0;
  uint64_t requests = 0;
};

// The first chip is wired to the board, its D0-D3 lines (when wired) left
// driving the board's nibble as an earlier run would: `wiring` has the offset of each
// line of the board's cable in the order of port::gpio::kSignals (8 or 12;
// -1 for one not wired). Lines not wired read their pull-up, or 0.
class EmulatedGpioChips : public port::gpio::GpioCalls {
 public:
  EmulatedGpioChips(std::vector<EmulatedChipSetup> chips, std::vector<int> wiring,
                    std::unique_ptr<port::PortBackend> board, uint8_t boardData);
  ~EmulatedGpioChips() override;

  std::vector<std::string> ChipNodes() override;
  int Open(const std::string& path) override;
  int Ioctl(int fd, unsigned long request, void* argument) override;
  void Close(int fd) override;
  std::string GroupOwning(const std::string& path) override;
  std::string TurnNode(const std::string& path) override;

  const GpioCallCounts& counts() const { return counts_; }
  // The board's data register as the lines last set it.
  uint8_t boardData() const { return boardData_; }
  // The consumer of a line of the wired chip, "" when it is free.
  std::string ConsumerOf(unsigned offset) const;
  // The flags of the last line request, by offset, as the kernel kept them.
  uint64_t RequestedFlags(unsigned offset) const;
  // The first level of an output line in the last request.
  int FirstLevel(unsigned offset) const;

 private:
  struct Line {
    std::string consumer;
    uint64_t flags = 0;
    int level = 0;  // an output's, as last set
    int firstLevel = -1;
  };
  struct Chip {
    EmulatedChipSetup setup;
    std::vector<Line> lines;
  };
  struct LineRequest {
    size_t chip;
    std::vector<unsigned> offsets;
  };

  int ChipInfo(size_t chip, void* argument);
  int LineInfo(size_t chip, void* argument);
  int RequestLines(size_t chip, void* argument);
  int SetValues(LineRequest& request, void* argument);
  // A line as `config` sets line `index` of a request: a line given no
  // direction keeps its own, an output given no level its own.
  static void Configure(Line& line, const gpio_v2_line_config& config, size_t index);
  int GetValues(LineRequest& request, void* argument);
  // The board's data register from the wired outputs: a write each time
  // when `always`, else only when a level changed.
  void DriveBoard(bool always);

  std::vector<Chip> chips_;
  std::vector<int> wiring_;
  std::unique_ptr<port::PortBackend> board_;
  uint8_t boardData_;
  int nextFd_ = 1000;
  std::map<int, size_t> chipFds_;
  std::map<int, LineRequest> requestFds_;
  GpioCallCounts counts_;
};

// The offsets a LINES text (or "" for the default) wires on an emulated
// chip, whose lines are named "GPIO0" on: -1 for a name it has not.
std::vector<int> EmulatedWiring(const std::vector<std::string>& lines);

}  // namespace ombrel::sim
