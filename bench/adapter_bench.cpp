// What the commands cost through an FTDI adapter, counted on the emulated
// chip: USB round trips and bytes each way, and a modelled time beside the
// parallel port's (its accesses counted at 1 us each).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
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

// What crossed the port or the USB during one run.
struct Counted {
  uint64_t accesses = 0;  // parallel port: reads and writes
  uint64_t roundTrips = 0;
  uint64_t bytesOut = 0;
  uint64_t bytesIn = 0;  // with the packets' status bytes
};

// Forwards every call, counting the parallel port's accesses; hands its
// counts over when the run ends and the port is released.
class CountingPort : public port::PortBackend {
 public:
  CountingPort(std::unique_ptr<port::PortBackend> inner, Counted& counted,
               port::ftdi::FtdiPort* adapter, const sim::EmulatedFtdiTransport* usb)
      : inner_(std::move(inner)), counted_(counted), adapter_(adapter), usb_(usb) {}
  ~CountingPort() override {
    if (adapter_ == nullptr) return;
    counted_.roundTrips = adapter_->counts().roundTrips;
    counted_.bytesOut = usb_->traffic().outBytes;
    counted_.bytesIn = usb_->traffic().inBytes;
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

struct Link {
  const char* name;
  bool adapter;
  ChipKind kind;
  double roundTripSeconds;
  double bytesPerSecond;
};

const Link kLinks[] = {
    {"parallel port", false, ChipKind::kFt232h, 0, 0},
    {"FT232H", true, ChipKind::kFt232h, 125e-6, 30e6},
    {"FT232R", true, ChipKind::kFt232r, 1e-3, 1e6},
};

std::unique_ptr<port::PortBackend> Open(const Link& link, const std::string& sram,
                                        Counted& counted) {
  sim::SimConfig config;
  config.sramPath = sram;
  auto board = std::make_unique<sim::SimulatedPort>(config, cli::kPortBase);
  if (!link.adapter)
    return std::make_unique<CountingPort>(std::move(board), counted, nullptr, nullptr);
  auto transport =
      std::make_unique<sim::EmulatedFtdiTransport>(link.kind, std::move(board), nullptr);
  const sim::EmulatedFtdiTransport* usb = transport.get();
  auto adapter =
      std::make_unique<port::ftdi::FtdiPort>(std::move(transport), link.kind, cli::kPortBase);
  port::ftdi::FtdiPort* raw = adapter.get();
  return std::make_unique<CountingPort>(std::move(adapter), counted, raw, usb);
}

// Runs the front end on `arguments` with its output thrown away.
Counted Run(const Link& link, std::vector<std::string> arguments, const std::string& sram) {
  Counted counted;
  link::InstallPortBackend(Open(link, sram, counted));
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

double ModelledSeconds(const Link& link, const Counted& counted) {
  if (!link.adapter) return static_cast<double>(counted.accesses) * 1e-6;
  return static_cast<double>(counted.roundTrips) * link.roundTripSeconds +
         static_cast<double>(counted.bytesOut + counted.bytesIn) / link.bytesPerSecond;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "/tmp";
  const std::string sram = folder + "/adapter-bench-sram.bin";
  const std::string image = folder + "/adapter-bench-image.bin";
  struct Command {
    const char* name;
    std::vector<std::string> arguments;
  } commands[] = {
      {"-t", {"-t"}},
      {"-s", {"-s"}},
      {"-d", {"-d"}},
      {"-r 0-7fff -FILE", {"-r", "0-7fff", "-" + image}},
      {"-w -FILE", {"-w", "-" + image}},
      {"-r 0-7fff", {"-r", "0-7fff"}},
      {"--verify -w -FILE", {"--verify", "-w", "-" + image}},
      {"-m -FILE", {"-m", "-" + image}},
      {"-c 0-7fff", {"-c", "0-7fff"}},
      {"-p", {"-p"}},
      {"-r 10", {"-r", "10"}},
      {"-w 10 5a", {"-w", "10", "5a"}},
  };
  std::printf(
      "| Command | Link | Port accesses | USB round trips | Bytes out | Bytes in | "
      "Modelled time | Against the port |\n|---|---|---|---|---|---|---|---|\n");
  for (const Command& command : commands) {
    double portSeconds = 0;
    for (const Link& link : kLinks) {
      std::remove(sram.c_str());
      const Counted counted = Run(link, command.arguments, sram);
      const double seconds = ModelledSeconds(link, counted);
      if (!link.adapter) portSeconds = seconds;
      const std::string accesses = link.adapter ? "-" : std::to_string(counted.accesses);
      std::printf("| `%s` | %s | %s | %llu | %llu | %llu | %.3f s | %.2f |\n", command.name,
                  link.name, accesses.c_str(), static_cast<unsigned long long>(counted.roundTrips),
                  static_cast<unsigned long long>(counted.bytesOut),
                  static_cast<unsigned long long>(counted.bytesIn), seconds,
                  portSeconds > 0 ? seconds / portSeconds : 1.0);
      std::fflush(stdout);
    }
  }
  std::remove(sram.c_str());
  std::remove(image.c_str());
  return 0;
}
