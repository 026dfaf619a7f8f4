// Runs inside the QEMU guest beside ombrel: the far end of the test's GPIO
// chip (the module in gpio_chip/), its line information, a line held as
// another program would, and the cost of an access against ppdev's.
//   gpio-board board SRAM PNP NIBBLE  the simulated board behind the chip's
//       lines 0-11, wired as --port=gpio:CHIP:LINES names them (lines 8-11,
//       D0-D3, read NIBBLE while they are inputs); prints "ready", and at
//       SIGTERM "data=HH", the board's data register as the lines left it
//   gpio-board boards PNP PNP two such boards, each with its own module
//       (of the first and the second PNP byte) and an SRAM of its own run,
//       behind lines 0-7 and 8-15, wired without D0-D3; prints "ready", and
//       at SIGTERM "data=HH data=HH"
//   gpio-board info OFFSET    "used CONSUMER" or "free"
//   gpio-board hold OFFSET    requests the line as consumer "holder", prints
//       "held" and keeps it until killed
//   gpio-board drive NIBBLE   leaves lines 8-11 driving NIBBLE (hex), as a
//       program that ends leaves its outputs
//   gpio-board bench ROUNDS ACCESSES  the nanoseconds of an access, set and
//       get on the chip's lines 0-7 against ppdev's write and status read on
//       /dev/parport0, in paired rounds: "bench gpio=N ppdev=N ratio=R"
#include <fcntl.h>
#include <linux/gpio.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sim/cable_lines.h"
#include "sim/simulated_port.h"

namespace {

using namespace ombrel;

volatile sig_atomic_t stopping = 0;
void Stop(int) {
  stopping = 1;
}

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "gpio-board: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

// The chip labelled "ombrel-test", open.
int OpenTestChip() {
  for (int number = 0; number < 8; ++number) {
    const std::string path = "/dev/gpiochip" + std::to_string(number);
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    gpiochip_info info{};
    if (ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info) == 0 &&
        std::string(info.label) == "ombrel-test") {
      return fd;
    }
    close(fd);
  }
  errno = ENODEV;
  Die("no chip labelled ombrel-test");
}

// The cable: each line's register bit, in the order LINES names them.
struct Wire {
  bool output;
  int bit;
};
constexpr Wire kWires[12] = {{true, sim::line::kClock},
                             {true, sim::line::kShift},
                             {true, sim::line::kExecute},
                             {true, sim::line::kDataOut},
                             {false, sim::line::kAcknowledge},
                             {false, sim::line::kDataIn},
                             {false, sim::line::kFirstOutputBit},
                             {false, sim::line::kFirstOutputBit + 1},
                             {true, 0},
                             {true, 1},
                             {true, 2},
                             {true, 3}};

// A simulated board behind `wires` of the chip's lines from `first`: all
// twelve, or eight, when the nibble has no lines and stays as configured.
struct BoardOnLines {
  BoardOnLines(const sim::SimConfig& config, int firstLine, int wireCount)
      : port(config, 0x378),
        first(firstLine),
        wires(wireCount),
        data(config.initialData),
        nibble(config.initialData & 0xFu) {}
  sim::SimulatedPort port;
  int first;
  int wires;
  uint8_t data;
  unsigned nibble;  // what lines 8-11 read while they are inputs
};

// The board takes what the chip's outputs drive on its lines; returns the
// lines it pulls low.
uint32_t Answer(BoardOnLines& board, uint32_t levels, uint32_t outputs) {
  for (int wire = 0; wire < board.wires; ++wire) {
    const int line = board.first + wire;
    if (!kWires[wire].output || ((outputs >> line) & 1) == 0) continue;  // undriven: as it was
    const auto mask = sim::line::Mask(kWires[wire].bit);
    board.data =
        static_cast<uint8_t>(((levels >> line) & 1) != 0 ? board.data | mask : board.data & ~mask);
  }
  board.port.WriteData(board.data);
  const uint8_t status = board.port.ReadStatus();
  uint32_t low = 0;
  for (int wire = 4; wire < 8; ++wire) {
    if (((status >> kWires[wire].bit) & 1) == 0) low |= 1u << (board.first + wire);
  }
  for (int wire = 8; wire < board.wires; ++wire) {
    if (((board.nibble >> (wire - 8)) & 1) == 0) low |= 1u << (board.first + wire);
  }
  return low;
}

// Answers every change of the chip's outputs for the boards behind it, in
// lockstep, until SIGTERM; then prints each board's data register.
int Serve(std::vector<std::unique_ptr<BoardOnLines>>& boards) {
  struct sigaction action {};
  action.sa_handler = Stop;  // no SA_RESTART: a read waiting for a change ends
  sigaction(SIGTERM, &action, nullptr);
  const int fd = open("/dev/ombrel-gpio-board", O_RDWR | O_CLOEXEC);
  if (fd < 0) Die("cannot open /dev/ombrel-gpio-board");
  std::puts("ready");
  std::fflush(stdout);
  while (!stopping) {
    uint32_t words[2];
    if (read(fd, words, sizeof words) != static_cast<ssize_t>(sizeof words)) {
      if (errno == EINTR) continue;
      Die("read");
    }
    uint32_t inputs = ~0u;  // pulled up
    for (auto& board : boards) inputs &= ~Answer(*board, words[0], words[1]);
    if (write(fd, &inputs, sizeof inputs) != static_cast<ssize_t>(sizeof inputs)) Die("write");
  }
  close(fd);
  std::string text;
  for (const auto& board : boards) {
    char field[16];
    std::snprintf(field, sizeof field, "%sdata=%02x", text.empty() ? "" : " ", board->data);
    text += field;
  }
  std::puts(text.c_str());
  return 0;
}

sim::SimConfig ConfigOf(const char* sram, const char* pnp, unsigned nibble) {
  sim::SimConfig config;
  config.sramPath = sram;
  config.pnpByte = static_cast<uint8_t>(std::strtoul(pnp, nullptr, 16));
  config.initialData = static_cast<uint8_t>(nibble & 0xF);
  return config;
}

int Board(const char* sram, const char* pnp, const char* nibble) {
  std::vector<std::unique_ptr<BoardOnLines>> boards;
  boards.push_back(std::make_unique<BoardOnLines>(
      ConfigOf(sram, pnp, static_cast<unsigned>(std::strtoul(nibble, nullptr, 16))), 0, 12));
  return Serve(boards);
}

// Two boards on disjoint lines, 0-7 and 8-15, each wired without D0-D3.
int Boards(const char* lowPnp, const char* highPnp) {
  std::vector<std::unique_ptr<BoardOnLines>> boards;
  boards.push_back(std::make_unique<BoardOnLines>(ConfigOf("none", lowPnp, 0), 0, 8));
  boards.push_back(std::make_unique<BoardOnLines>(ConfigOf("none", highPnp, 0), 8, 8));
  return Serve(boards);
}

int Info(unsigned offset) {
  const int chip = OpenTestChip();
  gpio_v2_line_info info{};
  info.offset = offset;
  if (ioctl(chip, GPIO_V2_GET_LINEINFO_IOCTL, &info) != 0) Die("line info");
  if ((info.flags & GPIO_V2_LINE_FLAG_USED) != 0) {
    std::printf("used %s\n", info.consumer);
  } else {
    std::puts("free");
  }
  return 0;
}

int Hold(unsigned offset) {
  const int chip = OpenTestChip();
  gpio_v2_line_request request{};
  request.offsets[0] = offset;
  request.num_lines = 1;
  std::strcpy(request.consumer, "holder");
  request.config.flags = GPIO_V2_LINE_FLAG_INPUT;
  if (ioctl(chip, GPIO_V2_GET_LINE_IOCTL, &request) != 0) Die("request");
  std::puts("held");
  std::fflush(stdout);
  pause();
  return 0;
}

int Drive(unsigned nibble) {
  const int chip = OpenTestChip();
  gpio_v2_line_request request{};
  for (unsigned i = 0; i < 4; ++i) request.offsets[i] = 8 + i;
  request.num_lines = 4;
  std::strcpy(request.consumer, "driver");
  request.config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
  request.config.num_attrs = 1;
  request.config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
  request.config.attrs[0].attr.values = nibble & 0xF;
  request.config.attrs[0].mask = 0xF;
  if (ioctl(chip, GPIO_V2_GET_LINE_IOCTL, &request) != 0) Die("request");
  close(request.fd);
  return 0;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Nanoseconds per access of `accesses` accesses, half of them writes.
template <typename Access>
double TimeAccesses(int accesses, Access access) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < accesses / 2; ++i) access(i);
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - start).count() / accesses;
}

int Bench(int rounds, int accesses) {
  const int chip = OpenTestChip();
  gpio_v2_line_request request{};
  for (unsigned i = 0; i < 8; ++i) request.offsets[i] = i;
  request.num_lines = 8;
  std::strcpy(request.consumer, "bench");
  request.config.flags = GPIO_V2_LINE_FLAG_INPUT;
  request.config.num_attrs = 1;
  request.config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_FLAGS;
  request.config.attrs[0].attr.flags = GPIO_V2_LINE_FLAG_OUTPUT;
  request.config.attrs[0].mask = 0x0F;
  if (ioctl(chip, GPIO_V2_GET_LINE_IOCTL, &request) != 0) Die("request");
  const int port = open("/dev/parport0", O_RDWR | O_CLOEXEC);
  if (port < 0 || ioctl(port, PPCLAIM) != 0) Die("/dev/parport0");
  std::vector<double> gpio, ppdev, ratio;
  for (int round = 0; round < rounds; ++round) {
    const double g = TimeAccesses(accesses, [&](int i) {
      gpio_v2_line_values set{static_cast<uint64_t>(i & 0x0F), 0x0F};
      gpio_v2_line_values get{0, 0xF0};
      if (ioctl(request.fd, GPIO_V2_LINE_SET_VALUES_IOCTL, &set) != 0 ||
          ioctl(request.fd, GPIO_V2_LINE_GET_VALUES_IOCTL, &get) != 0) {
        Die("gpio access");
      }
    });
    const double p = TimeAccesses(accesses, [&](int i) {
      unsigned char value = static_cast<unsigned char>(i);
      if (ioctl(port, PPWDATA, &value) != 0 || ioctl(port, PPRSTATUS, &value) != 0) {
        Die("ppdev access");
      }
    });
    gpio.push_back(g);
    ppdev.push_back(p);
    ratio.push_back(g / p);
  }
  ioctl(port, PPRELEASE);
  std::printf("bench gpio=%.0f ppdev=%.0f ratio=%.2f\n", Median(gpio), Median(ppdev),
              Median(ratio));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "board" && argc == 5) return Board(argv[2], argv[3], argv[4]);
  if (mode == "boards" && argc == 4) return Boards(argv[2], argv[3]);
  if (mode == "info" && argc == 3) return Info(static_cast<unsigned>(std::atoi(argv[2])));
  if (mode == "hold" && argc == 3) return Hold(static_cast<unsigned>(std::atoi(argv[2])));
  if (mode == "drive" && argc == 3) {
    return Drive(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 16)));
  }
  if (mode == "bench" && argc == 4) return Bench(std::atoi(argv[2]), std::atoi(argv[3]));
  std::fputs(
      "usage: gpio-board board SRAM PNP NIBBLE | boards PNP PNP | info OFFSET | hold OFFSET | "
      "drive "
      "NIBBLE | bench ROUNDS N\n",
      stderr);
  return 2;
}
