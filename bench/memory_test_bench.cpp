// Cost of the memory tests per port access on the simulated module, against
// a bare loop of the same accesses, and the peak memory of a large test.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "cli/front_end.h"
#include "diag/memory_check.h"
#include "link/identification.h"
#include "link/port_io.h"
#include "sim/simulated_port.h"

namespace {

using namespace ombrel;
using Clock = std::chrono::steady_clock;

// Forwards to the simulated port and counts the accesses.
class CountingPort : public port::PortBackend {
 public:
  explicit CountingPort(const sim::SimConfig& config) : inner_(config, cli::kPortBase) {}
  uint8_t ReadData() override {
    ++accesses;
    return inner_.ReadData();
  }
  void WriteData(uint8_t value) override {
    ++accesses;
    inner_.WriteData(value);
  }
  uint8_t ReadStatus() override {
    ++accesses;
    return inner_.ReadStatus();
  }
  uint32_t Base() const override { return cli::kPortBase; }
  std::string Describe() const override { return inner_.Describe(); }
  uint64_t accesses = 0;

 private:
  sim::SimulatedPort inner_;
};

CountingPort* InstallSimulatedModule(uint8_t pnp) {
  sim::SimConfig config;
  config.pnpByte = pnp;
  config.sramPath = sim::kSramNone;
  auto port = std::make_unique<CountingPort>(config);
  CountingPort* raw = port.get();
  link::InstallPortBackend(std::move(port));
  return raw;
}

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The same number of accesses as a run of bit cycles: write, read status.
double BareLoopSeconds(uint64_t accesses) {
  const uint32_t base = cli::kPortBase;
  const auto start = Clock::now();
  uint8_t sink = 0;
  for (uint64_t i = 0; i < accesses / 2; ++i) {
    link::DlPortWritePortUchar(base, static_cast<uint8_t>((i & 1) << 4));
    sink = static_cast<uint8_t>(sink ^ link::DlPortReadPortUchar(base + 1));
  }
  const double seconds = Seconds(start);
  if (sink == 0xFF) std::puts("");
  return seconds;
}

int repeats = 5;
int addressWidth = 20;

uint8_t PnpFor(int width) {
  return static_cast<uint8_t>(width << 3 | 4);
}  // 8-bit words

// Best of several runs: the least disturbed by the rest of the machine.
void MeasureTest(const char* name, int (*test)(uint32_t)) {
  double best = 0, bestBare = 0;
  uint64_t accesses = 0;
  for (int run = 0; run < repeats; ++run) {
    CountingPort* port = InstallSimulatedModule(PnpFor(addressWidth));
    link::IdentifyModule(0, cli::kPortBase);
    port->accesses = 0;
    const auto start = Clock::now();
    test(cli::kPortBase);
    const double seconds = Seconds(start);
    accesses = port->accesses;
    port->accesses = 0;
    const double bare = BareLoopSeconds(accesses);
    if (run == 0 || seconds < best) best = seconds;
    if (run == 0 || bare < bestBare) bestBare = bare;
    link::InstallPortBackend(nullptr);
  }
  const double perAccess = best * 1e9 / static_cast<double>(accesses);
  const double barePerAccess = bestBare * 1e9 / static_cast<double>(accesses);
  std::fprintf(stderr,
               "%s test, 2^%d words: %llu port accesses, best of %d: %.2f s, %.2f ns per "
               "access; bare loop %.2f ns per access; ratio %.2f\n",
               name, addressWidth, static_cast<unsigned long long>(accesses), repeats, best,
               perAccess, barePerAccess, perAccess / barePerAccess);
}

// In a child, so that the figure is this test's alone.
void MeasurePeakMemory() {
  const pid_t child = fork();
  if (child == 0) {
    InstallSimulatedModule(0xC4);  // 2^24 8-bit words
    link::IdentifyModule(0, cli::kPortBase);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    diag::TestMemoryFast(cli::kPortBase);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    std::fprintf(stderr,
                 "fast test, 2^24 words: peak resident %ld KiB (before the test %ld KiB; "
                 "the simulated SRAM alone is 16384 KiB)\n",
                 after.ru_maxrss, before.ru_maxrss);
    std::fflush(stderr);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
}

}  // namespace

// ombrel_bench [ADDRESS_WIDTH [REPEATS]]: 20 and 5 unless given, for
// instruction counts under callgrind, say, on a smaller module; the peak
// memory of a 2^24-word test is measured only without arguments.
int main(int argc, char** argv) {
  if (argc > 1) addressWidth = std::atoi(argv[1]);
  if (argc > 2) repeats = std::atoi(argv[2]);
  if (addressWidth < 1 || addressWidth > 26 || repeats < 1) {
    std::fprintf(stderr, "usage: ombrel_bench [ADDRESS_WIDTH (1-26) [REPEATS]]\n");
    return 2;
  }
  // The tests' own report is not what is measured here.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  MeasureTest("fast", diag::TestMemoryFast);
  MeasureTest("slow", diag::TestMemorySlow);
  if (argc <= 1) MeasurePeakMemory();
  return 0;
}
