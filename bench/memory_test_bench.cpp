// Cost of the memory tests per port access, against a bare loop that sends
// the same frames straight to the same backend, on the simulated module and
// on a port that answers at once; and the peak memory of large fast tests.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cli/front_end.h"
#include "diag/memory_check.h"
#include "diag/pattern_generator.h"
#include "link/identification.h"
#include "link/module_geometry.h"
#include "link/open_port.h"
#include "link/port_bits.h"
#include "sim/simulated_port.h"

namespace {

using namespace ombrel;
using Clock = std::chrono::steady_clock;
constexpr uint32_t kBase = cli::kPortBase;

int repeats = 5;
int addressWidth = 20;

uint8_t PnpFor(int width) {
  return static_cast<uint8_t>(width << 3 | 4);  // 8-bit words
}

// A port with a module that does nothing but answer every clock edge at
// once: the acknowledge line follows the clock bit, data-in reads 0.
class InstantPort : public port::PortBackend {
 public:
  uint8_t ReadData() override { return data_; }
  void WriteData(uint8_t value) override { data_ = value; }
  uint8_t ReadStatus() override { return (data_ & link::kClockBit) ? link::kAckMask : 0; }
  uint32_t Base() const override { return kBase; }
  std::string Describe() const override { return "a port that answers at once"; }

 private:
  uint8_t data_ = 0;
};

// Forwards to another port, counting the accesses and folding each into a
// digest: the check that the bare loop sends what the test sends. Never
// timed.
class TracingPort : public port::PortBackend {
 public:
  explicit TracingPort(std::unique_ptr<port::PortBackend> inner) : inner_(std::move(inner)) {}
  uint8_t ReadData() override { return Note(1, inner_->ReadData()); }
  void WriteData(uint8_t value) override {
    Note(2, value);
    inner_->WriteData(value);
  }
  uint8_t ReadStatus() override { return Note(3, inner_->ReadStatus()); }
  uint32_t Base() const override { return kBase; }
  std::string Describe() const override { return inner_->Describe(); }

  uint64_t accesses = 0;
  uint64_t digest = 0;

 private:
  uint8_t Note(int kind, uint8_t value) {
    ++accesses;
    digest = (digest ^ static_cast<uint64_t>(kind << 8 | value)) * 0x100000001B3u;
    return value;
  }
  std::unique_ptr<port::PortBackend> inner_;
};

enum class PortKind { kSimulated, kInstant };

std::unique_ptr<port::PortBackend> MakePort(PortKind kind, uint8_t pnp) {
  if (kind == PortKind::kInstant) return std::make_unique<InstantPort>();
  sim::SimConfig config;
  config.pnpByte = pnp;
  config.sramPath = sim::kSramNone;
  return std::make_unique<sim::SimulatedPort>(config, kBase);
}

// The frames as the least code that sends them: the same bits in the same
// order as the tool's frames for 8-bit words, with every wait a poll of the
// acknowledge line and nothing else.
class BareFrames {
 public:
  BareFrames(port::PortBackend& port, int addressBits) : port_(port), addressBits_(addressBits) {}

  void WriteWordAt(uint32_t address, uint32_t value) {
    const uint8_t nibble = Nibble();
    for (int i = 0; i < 8; ++i) Clock(nibble | Out(value >> i));
    Clock(nibble | Out(1));
    Finish(nibble, SendAddress(nibble, address) | link::kExecuteFlag);
  }
  void WriteNextWord(uint32_t value) {
    const uint8_t nibble = Nibble();
    for (int i = 0; i < 7; ++i) Clock(nibble | Out(value >> i) | link::kShiftFlag);
    Finish(nibble, Out(value >> 7) | link::kExecuteFlag);
  }
  uint32_t ReadWordAt(uint32_t address) {
    const uint8_t nibble = Nibble();
    Clock(nibble | Out(0));
    const uint8_t last = SendAddress(nibble, address);
    Clock(nibble | last | link::kExecuteFlag);
    return Receive(nibble, nibble | last | link::kShiftFlag);
  }
  uint32_t ReadNextWord() {
    const uint8_t nibble = Nibble();
    Clock(nibble | link::kExecuteFlag);
    return Receive(nibble, nibble | link::kShiftFlag);
  }

 private:
  static uint8_t Out(uint32_t bits) { return static_cast<uint8_t>((bits & 1) << 7); }
  uint8_t Nibble() { return port_.ReadData() & link::kNibbleMask; }
  void Clock(uint8_t value) {
    port_.WriteData(value);
    while ((port_.ReadStatus() & link::kAckMask) != 0) {
    }
    port_.WriteData(value | link::kClockBit);
    while ((port_.ReadStatus() & link::kAckMask) == 0) {
    }
  }
  // Address bits but the last on plain clocks; the last goes with the execute flag.
  uint8_t SendAddress(uint8_t nibble, uint32_t address) {
    for (int i = 1; i < addressBits_; ++i) {
      Clock(nibble | Out(address));
      address >>= 1;
    }
    return Out(address);
  }
  void Finish(uint8_t nibble, uint8_t lastClock) {
    Clock(nibble | lastClock);
    port_.WriteData(nibble);
  }
  uint32_t Receive(uint8_t nibble, uint8_t shiftClock) {
    uint32_t word = Sample();
    for (int i = 1; i < 8; ++i) {
      Clock(shiftClock);
      word = (word >> 1) + Sample();
    }
    port_.WriteData(nibble);
    return word & 0xFF;
  }
  uint32_t Sample() { return (port_.ReadStatus() & link::kDataInMask) << 2; }

  port::PortBackend& port_;
  int addressBits_;
};

// The generator's formula, inline, from the state the test starts from.
struct BarePatterns {
  uint32_t state;
  uint32_t Next() {
    state = state * 214013u + 2531011u;
    return (state >> 16) & 0xFF;
  }
};

// The fast test's frames and patterns; the words read are only folded.
[[gnu::noinline]] uint32_t BareFastTest(port::PortBackend& port, uint32_t start) {
  const uint32_t words = 1u << addressWidth;
  BareFrames frames(port, addressWidth);
  BarePatterns patterns{start};
  frames.WriteWordAt(0, patterns.Next());
  for (uint32_t a = 1; a < words; ++a) frames.WriteNextWord(patterns.Next());
  uint32_t sink = frames.ReadWordAt(0);
  for (uint32_t a = 1; a < words; ++a) sink += frames.ReadNextWord();
  return sink;
}

[[gnu::noinline]] uint32_t BareSlowTest(port::PortBackend& port, uint32_t start) {
  const uint32_t words = 1u << addressWidth;
  BareFrames frames(port, addressWidth);
  BarePatterns patterns{start};
  for (uint32_t a = 0; a < words; ++a) frames.WriteWordAt(a, patterns.Next());
  uint32_t sink = 0;
  for (uint32_t a = 0; a < words; ++a) sink += frames.ReadWordAt(a);
  return sink;
}

struct TestKind {
  const char* name;
  int (*tool)(uint32_t);
  uint32_t (*bare)(port::PortBackend&, uint32_t);
};

constexpr uint32_t kStartState = 12345;  // any state: both sides start from it

// The port installed and the module identified, the generator at the start
// state. A port that answers at once has no PnP byte to give: the geometry
// is set as identification would set it.
port::PortBackend& Prepare(std::unique_ptr<port::PortBackend> port, PortKind kind) {
  port::PortBackend& installed = *port;
  link::InstallPortBackend(std::move(port));
  if (kind == PortKind::kInstant) {
    link::moduleGeometry = link::GeometryFromPnp(PnpFor(addressWidth));
  } else {
    link::IdentifyModule(0, kBase);
  }
  diag::RestorePatternGenerator({kStartState});
  return installed;
}

double ToolSeconds(const TestKind& test, PortKind kind) {
  Prepare(MakePort(kind, PnpFor(addressWidth)), kind);
  const auto start = Clock::now();
  test.tool(kBase);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  link::InstallPortBackend(nullptr);
  return seconds;
}

double BareSeconds(const TestKind& test, PortKind kind) {
  port::PortBackend& port = Prepare(MakePort(kind, PnpFor(addressWidth)), kind);
  const auto start = Clock::now();
  const uint32_t sink = test.bare(port, kStartState);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (sink == 0xFFFFFFFF) std::fputs("", stderr);  // keeps the reads
  link::InstallPortBackend(nullptr);
  return seconds;
}

struct Traffic {
  uint64_t accesses, digest;
};

// The test's accesses and digest, then the bare loop's: they must agree.
bool SameTraffic(const TestKind& test, PortKind kind, uint64_t& accesses) {
  Traffic traffic[2] = {};
  for (int side = 0; side < 2; ++side) {
    auto owned = std::make_unique<TracingPort>(MakePort(kind, PnpFor(addressWidth)));
    TracingPort& tracing = *owned;
    Prepare(std::move(owned), kind);
    tracing.accesses = tracing.digest = 0;
    if (side == 0) {
      test.tool(kBase);
    } else {
      test.bare(tracing, kStartState);
    }
    traffic[side] = {tracing.accesses, tracing.digest};
    link::InstallPortBackend(nullptr);
  }
  accesses = traffic[0].accesses;
  return traffic[0].accesses == traffic[1].accesses && traffic[0].digest == traffic[1].digest;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Paired runs, in alternating order so that a drift of the machine falls on
// both sides: the median of the per-pair ratios.
bool MeasureTest(const TestKind& test, PortKind kind, const char* portName) {
  uint64_t accesses = 0;
  if (!SameTraffic(test, kind, accesses)) {
    std::fprintf(stderr, "%s test on %s: the bare loop does not send what the test sends\n",
                 test.name, portName);
    return false;
  }
  std::vector<double> tool, bare, ratios;
  for (int run = 0; run < repeats; ++run) {
    double toolSeconds = 0, bareSeconds = 0;
    if (run % 2 == 0) {
      toolSeconds = ToolSeconds(test, kind);
      bareSeconds = BareSeconds(test, kind);
    } else {
      bareSeconds = BareSeconds(test, kind);
      toolSeconds = ToolSeconds(test, kind);
    }
    tool.push_back(toolSeconds);
    bare.push_back(bareSeconds);
    ratios.push_back(toolSeconds / bareSeconds);
  }
  const double perAccess = 1e9 / static_cast<double>(accesses);
  std::fprintf(stderr,
               "%s test on %s, 2^%d words: %llu port accesses; median of %d paired runs: "
               "tool %.2f ns, bare loop %.2f ns per access; ratio %.3f (pairs %.3f-%.3f)\n",
               test.name, portName, addressWidth, static_cast<unsigned long long>(accesses),
               repeats, Median(tool) * perAccess, Median(bare) * perAccess, Median(ratios),
               *std::min_element(ratios.begin(), ratios.end()),
               *std::max_element(ratios.begin(), ratios.end()));
  return true;
}

// In a child, so that the figure is this test's alone.
void MeasurePeakMemory(int width) {
  std::fflush(stderr);
  const pid_t child = fork();
  if (child == 0) {
    link::InstallPortBackend(MakePort(PortKind::kSimulated, PnpFor(width)));
    link::IdentifyModule(0, kBase);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    diag::TestMemoryFast(kBase);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const long sram = (1L << width) / 1024;
    std::fprintf(stderr,
                 "fast test, 2^%d words: peak resident %ld KiB, %ld KiB beyond the simulated "
                 "SRAM (%ld KiB); before the test %ld KiB\n",
                 width, after.ru_maxrss, after.ru_maxrss - sram, sram, before.ru_maxrss);
    std::fflush(stderr);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
}

}  // namespace

// ombrel_bench [ADDRESS_WIDTH [REPEATS [sim|instant]]]: 20, 5 and both ports
// unless given, for instruction counts under callgrind, say, on a smaller
// module and one port; the peak memory of 2^24- and 2^26-word tests is
// measured only without arguments.
int main(int argc, char** argv) {
  if (argc > 1) addressWidth = std::atoi(argv[1]);
  if (argc > 2) repeats = std::atoi(argv[2]);
  if (addressWidth < 1 || addressWidth > 26 || repeats < 1 ||
      (argc > 3 && std::string(argv[3]) != "sim" && std::string(argv[3]) != "instant")) {
    std::fprintf(stderr, "usage: ombrel_bench [ADDRESS_WIDTH (1-26) [REPEATS [sim|instant]]]\n");
    return 2;
  }
  // The tests' own report is not what is measured here.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  const TestKind tests[] = {{"fast", diag::TestMemoryFast, BareFastTest},
                            {"slow", diag::TestMemorySlow, BareSlowTest}};
  const std::string ports = argc > 3 ? argv[3] : "both";
  bool same = true;
  for (const TestKind& test : tests) {
    if (ports != "instant") same &= MeasureTest(test, PortKind::kSimulated, "the simulated module");
    if (ports != "sim")
      same &= MeasureTest(test, PortKind::kInstant, "a port that answers at once");
  }
  if (argc <= 1) {
    MeasurePeakMemory(24);
    MeasurePeakMemory(26);
  }
  return same ? 0 : 1;
}
