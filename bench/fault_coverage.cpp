// Which faults the memory tests and the diagnostic find: for each fault
// class, seeded random instances on two geometries, each run through -t, -s
// and -d in-process on the simulated module; then two and three faults at
// once through -d, counting the runs whose verdicts named a healthy part.
// Prints Markdown tables.
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cli/front_end.h"
#include "diag/pattern_generator.h"
#include "link/module_geometry.h"
#include "link/open_port.h"
#include "port/port_backend.h"
#include "sim/fault_table.h"
#include "sim/simulated_port.h"

namespace {

using namespace ombrel;
using Random = std::mt19937;

struct Geometry {
  const char* name;
  uint8_t pnp;
  int dataWidth;
  int addressWidth;
};

const Geometry kGeometries[] = {
    {"8-bit words, 12 address lines", 0x64, 8, 12},
    {"1-bit words, 6 address lines", 0x31, 1, 6},
};

// One instance: its --sim-fault specs, the verdict lines -d must print, and
// the verdict that also names its kind (empty when -d cannot tell it).
struct Instance {
  std::vector<std::string> faults;
  std::vector<std::string> named;
  std::string kind;
};

struct FaultClass {
  const char* name;
  int leastDataWidth;  // shorts need two lines
  Instance (*make)(Random& random, const Geometry& geometry);
};

int Draw(Random& random, int below) {
  return std::uniform_int_distribution<int>(0, below - 1)(random);
}

std::pair<int, int> TwoLines(Random& random, int lines) {
  const int first = Draw(random, lines);
  int second = Draw(random, lines - 1);
  if (second >= first) ++second;
  return {std::min(first, second), std::max(first, second)};
}

std::string Text(const char* format, long first, long second = 0, long third = 0) {
  char text[160];
  std::snprintf(text, sizeof text, format, first, second, third);
  return text;
}

std::string WordLine(long address, int bit) {
  return Text("faulty word at address %lx  bits:%lx  bit %ld", address, 1L << bit, bit);
}

template <int kLevel>
Instance DataLineStuck(Random& random, const Geometry& geometry) {
  const int line = Draw(random, geometry.dataWidth);
  return {{Text("bit=%ld:%ld", line, kLevel)},
          {Text("Data line %ld is stuck at %ld\n", line, kLevel)},
          ""};
}

Instance DataLinesShorted(Random& random, const Geometry& geometry) {
  const auto [first, second] = TwoLines(random, geometry.dataWidth);
  return {{Text("data-short=%ld:%ld", first, second)},
          {Text("Data lines %ld and %ld are shorted\n", first, second)},
          ""};
}

template <int kLevel>
Instance AddressLineStuck(Random& random, const Geometry& geometry) {
  const int line = Draw(random, geometry.addressWidth);
  return {{Text("address=%ld:%ld", line, kLevel)},
          {Text("Address line %ld is stuck at 0 or 1\n", line)},
          ""};
}

Instance AddressLinesShorted(Random& random, const Geometry& geometry) {
  const auto [first, second] = TwoLines(random, geometry.addressWidth);
  return {{Text("address-short=%ld:%ld", first, second)},
          {Text("Address lines %ld and %ld are shorted\n", first, second)},
          ""};
}

template <int kLevel>
Instance StuckCell(Random& random, const Geometry& geometry) {
  const int address = Draw(random, 1 << geometry.addressWidth);
  const int bit = Draw(random, geometry.dataWidth);
  return {{Text("cell=%lx:%ld:%ld", address, bit, kLevel)},
          {WordLine(address, bit)},
          Text(" stuck at %ld", kLevel)};
}

template <bool kUp>
Instance Transition(Random& random, const Geometry& geometry) {
  const int address = Draw(random, 1 << geometry.addressWidth);
  const int bit = Draw(random, geometry.dataWidth);
  return {{Text(kUp ? "transition=%lx:%ld:up" : "transition=%lx:%ld:down", address, bit)},
          {WordLine(address, bit)},
          kUp ? " cannot rise" : " cannot fall"};
}

template <bool kSameWord>
Instance Coupling(Random& random, const Geometry& geometry) {
  const int words = 1 << geometry.addressWidth;
  const int aggressor = Draw(random, words);
  int victim = aggressor;
  if (!kSameWord) {
    victim = Draw(random, words - 1);
    if (victim >= aggressor) ++victim;
  }
  int aggressorBit = Draw(random, geometry.dataWidth);
  int victimBit = Draw(random, geometry.dataWidth);
  if (kSameWord) std::tie(aggressorBit, victimBit) = TwoLines(random, geometry.dataWidth);
  if (kSameWord && Draw(random, 2)) std::swap(aggressorBit, victimBit);
  // The victim holds either level and makes both transitions: only the step
  // where it failed describes it.
  return {{Text("coupling=%lx:%ld:", aggressor, aggressorBit) + Text("%lx:%ld", victim, victimBit)},
          {WordLine(victim, victimBit)},
          " failed first in step"};
}

// An idempotent coupling: a rise or fall of the aggressor forces the victim
// to a level.
template <bool kSameWord>
Instance ForcingCoupling(Random& random, const Geometry& geometry) {
  const Instance drawn = Coupling<kSameWord>(random, geometry);
  const bool up = Draw(random, 2) != 0;
  const int level = Draw(random, 2);
  std::string spec = drawn.faults[0].substr(std::string("coupling=").size());
  const size_t second = spec.find(':', spec.find(':') + 1);
  spec.insert(second, up ? ":up" : ":down");
  return {{"coupling-to=" + spec + Text(":%ld", level)}, drawn.named, drawn.kind};
}

template <int kLevel>
Instance ChainStuck(Random&, const Geometry&) {
  return {{Text("chain-stuck=%ld", kLevel)},
          {Text("The shift register's output is stuck at %ld\n", kLevel)},
          ""};
}

// Up to 150 stages longer, or shorter by up to every stage but one.
template <bool kLonger>
Instance ChainLength(Random& random, const Geometry& geometry) {
  const int most = kLonger ? 150 : geometry.dataWidth + geometry.addressWidth;
  const int stages = 1 + Draw(random, most);
  const char* format = stages == 1
                           ? "The shift register is %ld stage %s than the geometry gives\n"
                           : "The shift register is %ld stages %s than the geometry gives\n";
  char text[120];
  std::snprintf(text, sizeof text, format, static_cast<long>(stages),
                kLonger ? "longer" : "shorter");
  return {{Text("chain=%ld", kLonger ? stages : -stages)}, {text}, ""};
}

Instance ChainNoise(Random&, const Geometry&) {
  return {{"chain-noise"}, {"The shift register is broken or answers noise\n"}, ""};
}

const FaultClass kClasses[] = {
    {"data line stuck at 0", 1, DataLineStuck<0>},
    {"data line stuck at 1", 1, DataLineStuck<1>},
    {"data lines shorted", 2, DataLinesShorted},
    {"address line stuck at 0", 1, AddressLineStuck<0>},
    {"address line stuck at 1", 1, AddressLineStuck<1>},
    {"address lines shorted", 1, AddressLinesShorted},
    {"cell stuck at 0", 1, StuckCell<0>},
    {"cell stuck at 1", 1, StuckCell<1>},
    {"cell cannot rise", 1, Transition<true>},
    {"cell cannot fall", 1, Transition<false>},
    {"coupling, two words", 1, Coupling<false>},
    {"coupling, one word", 2, Coupling<true>},
    {"idempotent coupling, two words", 1, ForcingCoupling<false>},
    {"idempotent coupling, one word", 2, ForcingCoupling<true>},
    {"scan chain stuck at 0", 1, ChainStuck<0>},
    {"scan chain stuck at 1", 1, ChainStuck<1>},
    {"scan chain longer", 1, ChainLength<true>},
    {"scan chain shorter", 1, ChainLength<false>},
    {"scan chain answers noise", 1, ChainNoise},
};

struct Outcome {
  int status = 0;
  std::string out;
};

// One whole run of the front end, its standard output caught in a file.
Outcome RunOnce(const Geometry& geometry, const Instance& instance, const char* option,
                const std::string& sramPath) {
  sim::SimConfig config;
  config.pnpByte = geometry.pnp;
  config.sramPath = sramPath;
  for (const std::string& fault : instance.faults) {
    sim::ParseFault("--sim-fault=" + fault, fault, config.faults);
  }
  link::InstallPortBackend(std::make_unique<sim::SimulatedPort>(config, cli::kPortBase));
  diag::ResetPatternGenerator();
  link::moduleGeometry = {};
  std::FILE* capture = std::tmpfile();
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  dup2(fileno(capture), STDOUT_FILENO);
  char program[] = "ombrel-sim";
  std::string optionText = option;
  char* argv[] = {program, optionText.data(), nullptr};
  Outcome outcome;
  outcome.status = cli::RunGuarded([&] { return cli::RunFrontEnd(2, argv); });
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  link::InstallPortBackend(nullptr);
  std::rewind(capture);
  char buffer[4096];
  for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, capture)) > 0;) {
    outcome.out.append(buffer, count);
  }
  std::fclose(capture);
  return outcome;
}

// The SRAM before each run: random words, as a memory holds at power-up.
void WriteRandomImage(const std::string& path, Random& random, const Geometry& geometry) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::perror(path.c_str());
    std::exit(1);
  }
  const int mask = (1 << geometry.dataWidth) - 1;
  for (int a = 0; a < (1 << geometry.addressWidth); ++a) std::fputc(Draw(random, 256) & mask, file);
  std::fclose(file);
}

// The lines of -d that blame something: a line verdict or a faulty word.
std::vector<std::string> Blames(const std::string& out) {
  std::vector<std::string> blames;
  for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = out.substr(start, end - start + 1);
    if (line.rfind("Data line", 0) == 0 || line.rfind("Address line", 0) == 0 ||
        line.rfind("Addresses ", 0) == 0 || line.rfind("faulty word", 0) == 0 ||
        line.rfind("The shift register", 0) == 0) {
      blames.push_back(line);
    }
  }
  return blames;
}

// Named right: the verdicts are exactly the instance's, nothing else blamed.
bool NamedRight(const std::vector<std::string>& blames, const Instance& instance) {
  if (blames.size() != instance.named.size()) return false;
  for (size_t i = 0; i < blames.size(); ++i) {
    if (blames[i].rfind(instance.named[i], 0) != 0) return false;
  }
  return true;
}

bool KindRight(const std::vector<std::string>& blames, const Instance& instance) {
  return blames.size() == 1 && blames[0].rfind(instance.named[0] + instance.kind, 0) == 0;
}

std::string Share(int count, int total) {
  if (total == 0) return "n/a";
  return Text("%ld%%", (100L * count + total / 2) / total) +
         (count != total && count * 100L / total == 100 ? "-" : "");
}

struct Tally {
  int runs = 0, fast = 0, slow = 0, diagnosed = 0, named = 0, kinds = 0, kindRuns = 0;
};

Tally Measure(const FaultClass& faultClass, const Geometry& geometry, int instances, unsigned seed,
              const std::string& sramPath) {
  Random random(seed);
  Tally tally;
  for (int i = 0; i < instances; ++i) {
    const Instance instance = faultClass.make(random, geometry);
    ++tally.runs;
    WriteRandomImage(sramPath, random, geometry);
    tally.fast += RunOnce(geometry, instance, "-t", sramPath).status == 3;
    WriteRandomImage(sramPath, random, geometry);
    tally.slow += RunOnce(geometry, instance, "-s", sramPath).status == 3;
    WriteRandomImage(sramPath, random, geometry);
    const Outcome diagnosis = RunOnce(geometry, instance, "-d", sramPath);
    tally.diagnosed += diagnosis.status == 3;
    const std::vector<std::string> blames = Blames(diagnosis.out);
    const bool named = NamedRight(blames, instance);
    tally.named += named;
    if (!instance.kind.empty()) {
      ++tally.kindRuns;
      tally.kinds += KindRight(blames, instance);
    }
    if (!named && std::getenv("OMBREL_COVERAGE_VERBOSE") != nullptr) {
      std::fprintf(stderr, "not named: %s on %s\n%s", instance.faults[0].c_str(), geometry.name,
                   diagnosis.out.c_str());
    }
  }
  return tally;
}

// Several faults at once: which parts each verdict of -d may name.
class FaultyParts {
 public:
  FaultyParts(const std::vector<std::string>& specs, const Geometry& geometry)
      : words_(int64_t{1} << geometry.addressWidth) {
    for (const std::string& spec : specs) sim::ParseFault("--sim-fault=" + spec, spec, faults_);
    for (const auto& [bit, level] : faults_.stuckDataBits) dataLines_.insert(bit);
    for (const auto& [a, b] : faults_.shortedDataLines) dataLines_.insert({a, b});
    for (const auto& [line, level] : faults_.stuckAddressLines) addressLines_.insert(line);
    for (const auto& [a, b] : faults_.shortedAddressLines) addressLines_.insert({a, b});
    std::set<uint32_t> cells;
    for (const auto& [cell, level] : faults_.stuckCells) cells.insert(cell.first);
    for (const sim::TransitionFault& fault : faults_.transitions) cells.insert(fault.address);
    for (const sim::CouplingFault& fault : faults_.couplings) {
      cells.insert({fault.aggressor, fault.victim});
    }
    for (const sim::ForcingCoupling& fault : faults_.forcingCouplings) {
      cells.insert({fault.aggressor, fault.victim});
    }
    chain_ = faults_.chainStuck.has_value() || faults_.chainDelta != 0 || faults_.chainNoise;
    for (int64_t a = 0; a < words_; ++a) {
      const uint32_t address = static_cast<uint32_t>(a);
      if (faults_.stuckWords.count(address) || cells.count(Physical(address))) {
        words.insert(address);
      }
    }
  }

  // Whether a line of -d's output blames a part that has no fault.
  bool NamesHealthy(const std::string& line) const {
    long first = -1, second = -1;
    if (line.rfind("The shift register", 0) == 0) return !chain_;
    if (std::sscanf(line.c_str(), "Data lines %ld and %ld are shorted", &first, &second) == 2) {
      return !dataLines_.count(static_cast<int>(first)) ||
             !dataLines_.count(static_cast<int>(second));
    }
    if (line.find("too few words to tell") != std::string::npos) {
      std::sscanf(line.c_str(), "Data line %ld", &first);
      return !dataLines_.count(static_cast<int>(first)) && words.empty();
    }
    if (std::sscanf(line.c_str(), "Data line %ld, or bit", &first) == 1) {
      return !dataLines_.count(static_cast<int>(first)) && words.empty();
    }
    if (std::sscanf(line.c_str(), "Data line %ld", &first) == 1) {
      return !dataLines_.count(static_cast<int>(first));
    }
    if (std::sscanf(line.c_str(), "Address lines %ld and %ld", &first, &second) == 2) {
      return !addressLines_.count(static_cast<int>(first)) ||
             !addressLines_.count(static_cast<int>(second));
    }
    if (line.find("cannot be judged") != std::string::npos) return false;
    if (std::sscanf(line.c_str(), "Address line %ld", &first) == 1) {
      return !addressLines_.count(static_cast<int>(first));
    }
    unsigned long x = 0, y = 0;
    if (std::sscanf(line.c_str(), "Addresses %lx and %lx", &x, &y) == 2) {
      return !addressLines_.count(std::countr_zero(x)) && !addressLines_.count(std::countr_zero(y));
    }
    if (std::sscanf(line.c_str(), "There were %ld faulty words", &first) == 1 ||
        std::sscanf(line.c_str(), "There was %ld faulty word", &first) == 1) {
      return first > static_cast<long>(words.size());
    }
    if (std::sscanf(line.c_str(), "faulty word at address %lx", &x) == 1) {
      return !words.count(static_cast<uint32_t>(x));
    }
    return false;
  }

  // The words that hold a fault of their own, or reach a cell that does.
  std::set<uint32_t> words;

 private:
  // The word an address reaches, as the simulated module's decoder does.
  uint32_t Physical(uint32_t address) const {
    for (const auto& [first, second] : faults_.shortedAddressLines) {
      const uint32_t both = (uint32_t{1} << first) | (uint32_t{1} << second);
      if ((address & both) != both) address &= ~both;
    }
    for (const auto& [line, level] : faults_.stuckAddressLines) {
      address = level ? address | (uint32_t{1} << line) : address & ~(uint32_t{1} << line);
    }
    return address & static_cast<uint32_t>(words_ - 1);
  }

  int64_t words_;
  sim::SimFaults faults_;
  std::set<int> dataLines_;
  std::set<int> addressLines_;
  bool chain_ = false;
};

bool IsLineFault(const FaultClass& faultClass) {
  const std::string name = faultClass.name;
  return name.find("line") != std::string::npos;
}

const FaultClass& DrawClass(Random& random, const Geometry& geometry, bool linesOnly) {
  for (;;) {
    const FaultClass& faultClass = kClasses[Draw(random, std::size(kClasses))];
    if (geometry.dataWidth < faultClass.leastDataWidth) continue;
    if (linesOnly && !IsLineFault(faultClass)) continue;
    if (faultClass.make == AddressLinesShorted && geometry.addressWidth < 2) continue;
    return faultClass;
  }
}

// A word the line steps read: 0, a power of two, its mirror image, or one
// of the data-line step's addresses.
long ProbedWord(Random& random, const Geometry& geometry) {
  const long last = (1L << geometry.addressWidth) - 1;
  const long power = 1L << Draw(random, geometry.addressWidth);
  const long alternating = 0x55555555L & last;
  const long choices[] = {0, power, last ^ power, last, alternating, last & ~alternating};
  return choices[Draw(random, std::size(choices))];
}

struct Combination {
  const char* name;
  int faults;
  bool behindProbedWord;  // a line fault and a faulty word where a line step looks
};

const Combination kCombinations[] = {
    {"two faults", 2, false},
    {"three faults", 3, false},
    {"a line fault and a faulty probed word", 2, true},
    {"a line fault, a faulty probed word and one more", 3, true},
};

std::vector<std::string> DrawFaults(Random& random, const Geometry& geometry,
                                    const Combination& combination) {
  std::vector<std::string> faults;
  int drawn = 0;
  if (combination.behindProbedWord) {
    const long value = Draw(random, 1 << geometry.dataWidth);
    faults.push_back(Text("word=%lx:%lx", ProbedWord(random, geometry), value));
    const Instance line = DrawClass(random, geometry, true).make(random, geometry);
    faults.insert(faults.end(), line.faults.begin(), line.faults.end());
    drawn = 2;
  }
  for (; drawn < combination.faults; ++drawn) {
    const Instance more = DrawClass(random, geometry, false).make(random, geometry);
    faults.insert(faults.end(), more.faults.begin(), more.faults.end());
  }
  return faults;
}

// Runs of -d whose verdicts named a part without a fault.
int CountHealthyNamed(const Combination& combination, const Geometry& geometry, int runs,
                      unsigned seed, const std::string& sramPath) {
  Random random(seed);
  int wrong = 0;
  for (int i = 0; i < runs; ++i) {
    const Instance instance{DrawFaults(random, geometry, combination), {}, ""};
    const FaultyParts parts(instance.faults, geometry);
    WriteRandomImage(sramPath, random, geometry);
    const std::string out = RunOnce(geometry, instance, "-d", sramPath).out;
    bool named = false;
    for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos;
         start = end + 1) {
      named |= parts.NamesHealthy(out.substr(start, end - start));
    }
    wrong += named;
    if (named && std::getenv("OMBREL_COVERAGE_VERBOSE") != nullptr) {
      std::string list;
      for (const std::string& fault : instance.faults) list += " " + fault;
      std::fprintf(stderr, "healthy part named:%s on %s\n%s", list.c_str(), geometry.name,
                   out.c_str());
    }
  }
  return wrong;
}

const Geometry kCombinationGeometries[] = {
    {"8-bit words, 12 address lines", 0x64, 8, 12},
    {"4-bit words, 10 address lines", 0x53, 4, 10},
    {"1-bit words, 6 address lines", 0x31, 1, 6},
    {"1-bit words, 13 address lines", 0x69, 1, 13},
};

// The smallest modules, where the line steps' probed words are most of the
// memory: seeded apart from the rows above, which keep their seeds.
const Geometry kSmallGeometries[] = {
    {"8-bit words, 1 address line", 0x0c, 8, 1},
    {"8-bit words, 2 address lines", 0x14, 8, 2},
};

void PrintCombinations(int runs, const std::string& sramPath) {
  std::printf(
      "\n%d runs of `-d` per combination and geometry, the faults drawn from the classes "
      "above.\n\n",
      runs);
  std::printf("| Combination | Geometry | verdicts that named a healthy part (goal 0) |\n");
  std::printf("|---|---|---|\n");
  unsigned seed = 1000;
  for (const Combination& combination : kCombinations) {
    for (const Geometry& geometry : kCombinationGeometries) {
      const int wrong = CountHealthyNamed(combination, geometry, runs, seed++, sramPath);
      std::printf("| %s | %s | %d of %d runs |\n", combination.name, geometry.name, wrong, runs);
      std::fflush(stdout);
    }
  }
  seed = 2000;
  for (const Combination& combination : kCombinations) {
    for (const Geometry& geometry : kSmallGeometries) {
      const int wrong = CountHealthyNamed(combination, geometry, runs, seed++, sramPath);
      std::printf("| %s | %s | %d of %d runs |\n", combination.name, geometry.name, wrong, runs);
      std::fflush(stdout);
    }
  }
}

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
  uint64_t clocks() const { return inner_.module().clocks(); }
  uint64_t accesses = 0;

 private:
  sim::SimulatedPort inner_;
};

// Bit cycles and port accesses per word of a whole -d on a healthy module,
// the geometry report and the two line steps included.
void PrintCostPerWord(uint8_t pnp) {
  sim::SimConfig config;
  config.pnpByte = pnp;
  config.sramPath = sim::kSramNone;
  auto owned = std::make_unique<CountingPort>(config);
  CountingPort* counting = owned.get();
  link::InstallPortBackend(std::move(owned));
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  std::FILE* sink = std::tmpfile();
  dup2(fileno(sink), STDOUT_FILENO);
  char program[] = "ombrel-sim";
  char option[] = "-d";
  char* argv[] = {program, option, nullptr};
  cli::RunGuarded([&] { return cli::RunFrontEnd(2, argv); });
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::fclose(sink);
  const double words = static_cast<double>(uint64_t{1} << (pnp >> 3));
  std::printf("-d on PnP byte %02x: %.1f bit cycles and %.1f port accesses per word\n", pnp,
              static_cast<double>(counting->clocks()) / words,
              static_cast<double>(counting->accesses) / words);
  link::InstallPortBackend(nullptr);
  link::moduleGeometry = {};
}

}  // namespace

// fault_coverage [INSTANCES [RUNS]]: instances a class and geometry
// (200), runs a combination and geometry (as many).
int main(int argc, char** argv) {
  const int instances = argc > 1 ? std::atoi(argv[1]) : 200;
  const int runs = argc > 2 ? std::atoi(argv[2]) : instances;
  PrintCostPerWord(0x7C);
  char folder[] = "/tmp/ombrel-coverage-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string sramPath = std::string(folder) + "/sram.bin";
  std::printf(
      "%d instances per class and geometry; the SRAM holds random words before each run.\n\n",
      instances);
  std::printf(
      "| Fault class | Geometry | `-t` detected | `-s` detected | `-d` detected | "
      "`-d` named right | `-d` named its kind |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  unsigned seed = 1;
  for (const FaultClass& faultClass : kClasses) {
    for (const Geometry& geometry : kGeometries) {
      if (geometry.dataWidth < faultClass.leastDataWidth) continue;
      const Tally tally = Measure(faultClass, geometry, instances, seed++, sramPath);
      std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", faultClass.name, geometry.name,
                  Share(tally.fast, tally.runs).c_str(), Share(tally.slow, tally.runs).c_str(),
                  Share(tally.diagnosed, tally.runs).c_str(),
                  Share(tally.named, tally.runs).c_str(),
                  Share(tally.kinds, tally.kindRuns).c_str());
      std::fflush(stdout);
    }
  }
  PrintCombinations(runs, sramPath);
  std::remove(sramPath.c_str());
  rmdir(folder);
  return 0;
}
