// Port accesses of the commands that look before or after they write (the
// probe, the compare, --verify, a partial clear) against the fewest the
// protocol allows, and their time at 1 us per access; and the diagnostic's
// accesses a word against its ceiling.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cli/front_end.h"
#include "link/open_port.h"
#include "sim/simulated_port.h"

namespace {

using namespace ombrel;
constexpr uint32_t kBase = cli::kPortBase;
constexpr double kMicrosecondsPerAccess = 1.0;

// Forwards to the simulated module, counting every access.
class CountingPort : public port::PortBackend {
 public:
  CountingPort(std::unique_ptr<port::PortBackend> inner, uint64_t& accesses)
      : inner_(std::move(inner)), accesses_(accesses) {}
  uint8_t ReadData() override {
    ++accesses_;
    return inner_->ReadData();
  }
  void WriteData(uint8_t value) override {
    ++accesses_;
    inner_->WriteData(value);
  }
  uint8_t ReadStatus() override {
    ++accesses_;
    return inner_->ReadStatus();
  }
  uint32_t Base() const override { return kBase; }
  std::string Describe() const override { return inner_->Describe(); }

 private:
  std::unique_ptr<port::PortBackend> inner_;
  uint64_t& accesses_;
};

// The fewest accesses of a frame: the data register read at its start, two
// writes per bit cycle and a status read for each of its two waits (a
// module that answers at once), a status read per sample, the last write.
uint64_t Frame(uint64_t cycles, uint64_t samples) {
  return 1 + cycles * 4 + samples + 1;
}

// Frames by Part of the protocol, for 8-bit words and `addressWidth` bits.
struct Fewest {
  uint64_t addressWidth;
  uint64_t Identification() const { return Frame(9, 8); }
  uint64_t ReadWordAt() const { return Frame(1 + addressWidth + 7, 8); }
  uint64_t ReadNextWord() const { return Frame(8, 8); }
  uint64_t WriteWordAt() const { return Frame(8 + 1 + addressWidth, 0); }
  uint64_t WriteNextWord() const { return Frame(8, 0); }
  uint64_t ClearNextWord() const { return Frame(1, 0); }
  uint64_t ReadRun(uint64_t words) const { return ReadWordAt() + (words - 1) * ReadNextWord(); }
  uint64_t WriteRun(uint64_t words) const { return WriteWordAt() + (words - 1) * WriteNextWord(); }
  uint64_t ClearRun(uint64_t words) const { return WriteWordAt() + (words - 1) * ClearNextWord(); }
};

// One run of the front end on a fresh simulated module; its accesses.
uint64_t CountAccesses(uint8_t pnp, std::vector<std::string> arguments) {
  uint64_t accesses = 0;
  sim::SimConfig config;
  config.pnpByte = pnp;
  config.sramPath = sim::kSramNone;
  link::InstallPortBackend(std::make_unique<CountingPort>(
      std::make_unique<sim::SimulatedPort>(config, kBase), accesses));
  arguments.insert(arguments.begin(), "ombrel");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  cli::RunGuarded([&] { return cli::RunFrontEnd(static_cast<int>(argv.size()) - 1, argv.data()); });
  link::InstallPortBackend(nullptr);
  return accesses;
}

// An image of `words` bytes in the temporary folder; its name.
std::string MakeImage(uint64_t words) {
  char path[] = "/tmp/ombrel-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  const std::vector<char> bytes(words, '\x5a');
  const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(words);
  close(fd);
  return written ? path : "";
}

struct Row {
  const char* command;
  std::vector<std::string> arguments;
  uint64_t fewest;
};

}  // namespace

// command_cost_bench [ADDRESS_WIDTH]: a module of 8-bit words with 15
// address bits (PnP 7c, 32768 words) unless given (1-24).
int main(int argc, char** argv) {
  const int width = argc > 1 ? std::atoi(argv[1]) : 15;
  if (width < 8 || width > 24) {
    std::fprintf(stderr, "usage: command_cost_bench [ADDRESS_WIDTH (8-24)]\n");
    return 2;
  }
  const auto pnp = static_cast<uint8_t>(width << 3 | 4);
  const uint64_t words = uint64_t{1} << width;
  const std::string image = MakeImage(words);
  if (image.empty()) return 1;
  const Fewest fewest{static_cast<uint64_t>(width)};
  const uint64_t identify = fewest.Identification();
  const Row rows[] = {
      {"--verify -w -FILE",
       {"--verify", "-w", "-" + image},
       identify + fewest.WriteRun(words) + fewest.ReadRun(words)},
      {"-m -FILE", {"-m", "-" + image}, identify + fewest.ReadRun(words)},
      {"-p", {"-p"}, identify},
      {"-c 0-ff", {"-c", "0-ff"}, identify + fewest.ClearRun(256)},
      {"--verify -c",
       {"--verify", "-c"},
       identify + fewest.ClearRun(words) + fewest.ReadRun(words)},
  };
  // The commands' own report is not what is measured here.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  std::fprintf(stderr, "2^%d words of 8 bits (PnP %02x), %.0f us per port access\n", width, pnp,
               kMicrosecondsPerAccess);
  std::fprintf(stderr, "%-20s %12s %12s %14s\n", "command", "accesses", "fewest", "modelled");
  bool atFewest = true;
  for (const Row& row : rows) {
    const uint64_t accesses = CountAccesses(pnp, row.arguments);
    atFewest &= accesses == row.fewest;
    std::fprintf(stderr, "%-20s %12llu %12llu %11.3f ms%s\n", row.command,
                 static_cast<unsigned long long>(accesses),
                 static_cast<unsigned long long>(row.fewest),
                 static_cast<double>(accesses) * kMicrosecondsPerAccess / 1000.0,
                 accesses == row.fewest ? "" : "  (above the fewest)");
  }
  std::remove(image.c_str());
  // The diagnostic against half of what it cost with March C- on every
  // background: 3526 port accesses a word on the default module, words of
  // zeros, the scan chain left out then.
  constexpr double kDiagnosisBefore = 3526.3;
  const double perWord =
      static_cast<double>(CountAccesses(pnp, {"-d"})) / static_cast<double>(words);
  const bool judged = width == 15;
  const bool withinHalf = !judged || perWord <= kDiagnosisBefore / 2;
  std::fprintf(stderr, "%-20s %12.1f a word, at most %.1f%s\n", "-d", perWord, kDiagnosisBefore / 2,
               !judged ? " (judged on 15 address bits only)" : (withinHalf ? "" : "  (above)"));
  return atFewest && withinHalf ? 0 : 1;
}
