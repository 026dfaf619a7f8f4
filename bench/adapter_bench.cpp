// What the commands cost through an FTDI adapter, counted on the emulated
// chip: the bytes and bulk transfers each way and the round trips the host
// waited for, with a modelled time beside the parallel port's (its accesses
// counted at 1 us each).
//
//   ombrel_adapter_bench [FOLDER]             the table of every command
//   ombrel_adapter_bench --transfers CHIP PNP [FOLDER]
//                                             bulk transfers and bytes each way
//                                             per command on that module
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/front_end.h"
#include "link/open_port.h"
#include "port/ftdi/ftdi_port.h"
#include "sim/emulated_ftdi_transport.h"
#include "sim/simulated_port.h"

namespace {

using namespace ombrel;
using port::ftdi::ChipKind;

// What crossed the port or the USB during one run, set-up included.
struct Counted {
  uint64_t accesses = 0;  // parallel port: reads and writes
  port::ftdi::AdapterCounts adapter;
  sim::UsbTraffic usb;
};

// Forwards every call, counting the parallel port's accesses; hands the
// adapter's counts over when the run ends and the port is released.
class CountingPort : public port::PortBackend {
 public:
  CountingPort(std::unique_ptr<port::PortBackend> inner, Counted& counted,
               port::ftdi::FtdiPort* adapter, const sim::EmulatedFtdiTransport* usb)
      : inner_(std::move(inner)), counted_(counted), adapter_(adapter), usb_(usb) {}
  ~CountingPort() override {
    if (adapter_ == nullptr) return;
    counted_.adapter = adapter_->counts();
    counted_.usb = usb_->traffic();
  }
  uint8_t ReadData() override { return Count(inner_->ReadData()); }
  void WriteData(uint8_t value) override {
    Count(0);
    inner_->WriteData(value);
  }
  uint8_t ReadStatus() override { return Count(inner_->ReadStatus()); }
  uint32_t Base() const override { return inner_->Base(); }
  std::string Describe() const override { return inner_->Describe(); }
  bool Batches() const override { return inner_->Batches(); }
  size_t BatchCapacity() const override { return inner_->BatchCapacity(); }
  void RunBatch(std::span<const port::WireOp> ops, std::vector<uint8_t>& samples) override {
    inner_->RunBatch(ops, samples);
  }

 private:
  uint8_t Count(uint8_t value) {
    ++counted_.accesses;
    return value;
  }
  std::unique_ptr<port::PortBackend> inner_;
  Counted& counted_;
  port::ftdi::FtdiPort* adapter_;
  const sim::EmulatedFtdiTransport* usb_;
};

// A way to the board: the parallel port, or a chip with the bandwidth that
// bounds it (both directions together: the USB's for the high-speed chips,
// the bit-bang clock's for the FT232R).
struct Link {
  const char* name;
  std::optional<ChipKind> chip;
  double bytesPerSecond;
};

const Link kLinks[] = {
    {"parallel port", std::nullopt, 0},
    {"FT232H", ChipKind::kFt232h, 40e6},
    {"FT2232H", ChipKind::kFt2232h, 40e6},
    {"FT232R", ChipKind::kFt232r, 1e6},
};

const double kRoundTrips[] = {125e-6, 250e-6, 1e-3, 2e-3};

std::unique_ptr<port::PortBackend> Open(const Link& link, const std::string& sram, uint8_t pnp,
                                        Counted& counted) {
  sim::SimConfig config;
  config.sramPath = sram;
  config.pnpByte = pnp;
  auto board = std::make_unique<sim::SimulatedPort>(config, cli::kPortBase);
  if (!link.chip)
    return std::make_unique<CountingPort>(std::move(board), counted, nullptr, nullptr);
  auto transport =
      std::make_unique<sim::EmulatedFtdiTransport>(*link.chip, std::move(board), nullptr);
  const sim::EmulatedFtdiTransport* usb = transport.get();
  auto adapter =
      std::make_unique<port::ftdi::FtdiPort>(std::move(transport), *link.chip, cli::kPortBase);
  port::ftdi::FtdiPort* raw = adapter.get();
  return std::make_unique<CountingPort>(std::move(adapter), counted, raw, usb);
}

// Runs the front end on `arguments` with its output thrown away.
Counted Run(const Link& link, std::vector<std::string> arguments, const std::string& sram,
            uint8_t pnp) {
  Counted counted;
  link::InstallPortBackend(Open(link, sram, pnp, counted));
  std::vector<char*> argv{const_cast<char*>("ombrel")};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  const int saved = dup(1);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  cli::RunGuarded([&] { return cli::RunFrontEnd(static_cast<int>(argv.size()) - 1, argv.data()); });
  std::fflush(stdout);
  dup2(saved, 1);
  close(null);
  close(saved);
  link::InstallPortBackend(nullptr);
  return counted;
}

// The bytes alone at the link's bandwidth: no command can be faster.
double BandwidthSeconds(const Link& link, const Counted& counted) {
  return static_cast<double>(counted.usb.outBytes + counted.usb.inBytes) / link.bytesPerSecond;
}

// A round trip is paid where the host waited with nothing left to send;
// while the stream is full, a wait for the oldest answers costs only what
// the round trip exceeds the time the window of answers in flight takes.
double ModelledSeconds(const Link& link, const Counted& counted, double roundTrip) {
  if (!link.chip) return static_cast<double>(counted.accesses) * 1e-6;
  const double windowSeconds =
      static_cast<double>(counted.adapter.windowBytes) / link.bytesPerSecond;
  return static_cast<double>(counted.adapter.roundTrips) * roundTrip +
         static_cast<double>(counted.adapter.windowWaits) *
             std::max(0.0, roundTrip - windowSeconds) +
         BandwidthSeconds(link, counted);
}

struct Command {
  std::string name;
  std::vector<std::string> arguments;
  bool writesImage = false;  // leaves the image that later commands load
};

// Every command on a module of `words` words; the image is written by the
// read to a file before the commands that load or compare it.
std::vector<Command> Commands(const std::string& image, uint32_t words) {
  char range[32];
  std::snprintf(range, sizeof range, "0-%x", words - 1);
  const std::string file = "-" + image;
  return {
      {"-t", {"-t"}},
      {"-s", {"-s"}},
      {"-d", {"-d"}},
      {"-c", {"-c"}},
      {"-r RANGE -FILE", {"-r", range, file}, true},
      {"-r RANGE (console)", {"-r", range}},
      {"-w -FILE", {"-w", file}},
      {"--verify -w -FILE", {"--verify", "-w", file}},
      {"-m -FILE", {"-m", file}},
      {"-r 10", {"-r", "10"}},
      {"-w 10 5a", {"-w", "10", "5a"}},
      {"-p", {"-p"}},
  };
}

uint32_t WordsOf(uint8_t pnp) {
  return uint32_t{1} << sim::AddressWidthOf(pnp);
}

unsigned long long U(uint64_t value) {
  return static_cast<unsigned long long>(value);
}

// For comparing with what the kernel saw: every bulk transfer and byte of
// one chip, the packets' status bytes included, from the chip's set-up on.
int PrintTransfers(ChipKind kind, uint8_t pnp, const std::string& folder) {
  const std::string sram = folder + "/adapter-bench-sram.bin";
  const std::string image = folder + "/adapter-bench-image.bin";
  const Link link{port::ftdi::TraitsOf(kind).name, kind, 0};
  std::printf(
      "| Command (%s, PnP %02x) | Out transfers | Out bytes | In transfers | In packets | In bytes "
      "| Control requests | Host waits |\n|---|---|---|---|---|---|---|---|\n",
      link.name, pnp);
  for (const Command& command : Commands(image, WordsOf(pnp))) {
    const Counted c = Run(link, command.arguments, sram, pnp);
    std::printf("| `%s` | %llu | %llu | %llu | %llu | %llu | %llu | %llu |\n", command.name.c_str(),
                U(c.usb.outTransfers), U(c.usb.outBytes), U(c.usb.inTransfers), U(c.usb.inPackets),
                U(c.usb.inBytes), U(c.usb.controlRequests), U(c.adapter.roundTrips));
    std::fflush(stdout);
  }
  std::remove(sram.c_str());
  std::remove(image.c_str());
  return 0;
}

int PrintTable(const std::string& folder) {
  const std::string sram = folder + "/adapter-bench-sram.bin";
  const std::string image = folder + "/adapter-bench-image.bin";
  const uint8_t pnp = sim::SimConfig{}.pnpByte;
  std::printf(
      "| Command | Link | Accesses or host waits | Bytes out | Bytes in | Transfers out/in | "
      "Bandwidth limit | 125 us | 250 us | 1 ms | 2 ms |\n|---|---|---|---|---|---|---|---|---|---|"
      "---|\n");
  for (const Command& command : Commands(image, WordsOf(pnp))) {
    for (const Link& link : kLinks) {
      std::remove(sram.c_str());
      const Counted c = Run(link, command.arguments, sram, pnp);
      if (!link.chip) {
        std::printf("| `%s` | %s | %llu | - | - | - | - | %.3f s | | | |\n", command.name.c_str(),
                    link.name, U(c.accesses), ModelledSeconds(link, c, 0));
        continue;
      }
      std::printf("| | %s | %llu | %llu | %llu | %llu/%llu | %.3f s |", link.name,
                  U(c.adapter.roundTrips), U(c.usb.outBytes), U(c.usb.inBytes),
                  U(c.usb.outTransfers), U(c.usb.inTransfers), BandwidthSeconds(link, c));
      for (const double trip : kRoundTrips)
        std::printf(" %.3f s |", ModelledSeconds(link, c, trip));
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  std::remove(sram.c_str());
  std::remove(image.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--transfers") {
    const std::optional<ChipKind> kind =
        args.size() > 2 ? port::ftdi::ChipWithSimName(args[1]) : std::nullopt;
    if (!kind) {
      std::fprintf(stderr,
                   "usage: ombrel_adapter_bench --transfers ft232h|ft2232h|ft232r PNP [FOLDER]\n");
      return 2;
    }
    const auto pnp = static_cast<uint8_t>(std::strtoul(args[2].c_str(), nullptr, 16));
    return PrintTransfers(*kind, pnp, args.size() > 3 ? args[3] : "/tmp");
  }
  return PrintTable(args.empty() ? "/tmp" : args[0]);
}
