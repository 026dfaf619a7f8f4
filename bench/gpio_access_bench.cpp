// The GPIO backend's ioctls per command against the parallel port's
// accesses: each data write is one set, each status read one get, and a
// read of the data register is answered from the backend's shadow.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/front_end.h"
#include "link/open_port.h"
#include "port/linux/gpio_port.h"
#include "sim/emulated_gpio_chip.h"
#include "sim/simulated_port.h"

namespace {

using namespace ombrel;
constexpr uint32_t kBase = cli::kPortBase;

struct Accesses {
  uint64_t writes = 0;
  uint64_t statusReads = 0;
  uint64_t dataReads = 0;
};

// Forwards to the simulated module, counting each kind of access.
class CountingPort : public port::PortBackend {
 public:
  CountingPort(std::unique_ptr<port::PortBackend> inner, Accesses& counts)
      : inner_(std::move(inner)), counts_(counts) {}
  uint8_t ReadData() override {
    ++counts_.dataReads;
    return inner_->ReadData();
  }
  void WriteData(uint8_t value) override {
    ++counts_.writes;
    inner_->WriteData(value);
  }
  uint8_t ReadStatus() override {
    ++counts_.statusReads;
    return inner_->ReadStatus();
  }
  uint32_t Base() const override { return kBase; }
  std::string Describe() const override { return inner_->Describe(); }

 private:
  std::unique_ptr<port::PortBackend> inner_;
  Accesses& counts_;
};

void Run(std::unique_ptr<port::PortBackend> port, std::vector<std::string> arguments) {
  link::InstallPortBackend(std::move(port));
  arguments.insert(arguments.begin(), "ombrel");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  cli::RunGuarded([&] { return cli::RunFrontEnd(static_cast<int>(argv.size()) - 1, argv.data()); });
  link::InstallPortBackend(nullptr);
}

sim::SimConfig Config() {
  sim::SimConfig config;
  config.pnpByte = 0x7c;
  config.sramPath = sim::kSramNone;
  return config;
}

}  // namespace

int main() {
  const std::vector<std::vector<std::string>> commands = {
      {"-o"}, {"-p"}, {"-r", "0-ff"}, {"-w", "0-ff", "5a"}, {"-c"}, {"-t"}, {"-d"}};
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  std::fprintf(stderr, "%-14s %10s %10s %10s %10s %10s\n", "command", "writes", "status", "data",
               "sets", "gets");
  bool equal = true;
  for (const auto& command : commands) {
    Accesses port;
    Run(std::make_unique<CountingPort>(std::make_unique<sim::SimulatedPort>(Config(), kBase), port),
        command);
    auto chips = std::make_shared<sim::EmulatedGpioChips>(
        std::vector<sim::EmulatedChipSetup>{{}}, sim::EmulatedWiring({}),
        std::make_unique<sim::SimulatedPort>(Config(), kBase), 0);
    port::PortRequest request;
    request.kind = port::PortRequest::Kind::kGpio;
    Run(port::gpio::OpenGpioPort(request, kBase, chips), command);
    const sim::GpioCallCounts& calls = chips->counts();
    equal &= calls.sets == port.writes && calls.gets == port.statusReads;
    std::string name;
    for (const std::string& word : command) name += (name.empty() ? "" : " ") + word;
    std::fprintf(stderr, "%-14s %10llu %10llu %10llu %10llu %10llu\n", name.c_str(),
                 static_cast<unsigned long long>(port.writes),
                 static_cast<unsigned long long>(port.statusReads),
                 static_cast<unsigned long long>(port.dataReads),
                 static_cast<unsigned long long>(calls.sets),
                 static_cast<unsigned long long>(calls.gets));
  }
  std::fprintf(stderr, equal ? "one ioctl for each write and each status read\n"
                             : "the ioctls differ from the port's accesses\n");
  return equal ? 0 : 1;
}
