// Fuzz target: the --sim- options of ombrel-sim, and a module built from
// what they set.
//
// Input: bit 0 of byte 0 puts "--sim-" before every argument (so that most
// inputs reach the option parsers); the rest, split at NUL bytes, is up to
// eight arguments.
#include <vector>

#include "common/run_failure.h"
#include "fuzz_board.h"
#include "sim/sim_options.h"
#include "sim/simulated_module.h"

using namespace ombrel;

namespace {

// An identification request and a few frames, so that the faults set act.
void DriveModule(const sim::SimConfig& config) {
  // The sizes of the in-memory SRAM stay small: at most 4096 words.
  if ((config.pnpByte >> 3) > 12) return;
  std::vector<uint8_t> sram(size_t{1} << (config.pnpByte >> 3));
  sim::SimulatedModule module(config, sram, [](const std::string&) {});
  static constexpr uint8_t kClocks[] = {0x60, 0x00, 0x80, 0x40, 0xc0, 0x20, 0xa0, 0x00};
  for (int round = 0; round < 4; ++round) {
    for (const uint8_t clock : kClocks) {
      module.WriteData(clock);
      module.ReadStatus();
      module.WriteData(static_cast<uint8_t>(clock | 0x10));
      const uint8_t status = module.ReadStatus();
      fuzz::Require((status & 0x18) >> 3 == config.outputBits, "output bits changed");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::vector<std::string> texts{"ombrel-sim"};
  for (std::string& text : fuzz::SplitArguments(data + 1, size - 1, 8)) {
    texts.push_back((data[0] & 1) ? "--sim-" + text : text);
  }
  std::vector<const char*> argv;
  for (const std::string& text : texts) argv.push_back(text.c_str());
  argv.push_back(nullptr);
  sim::SimOptions options;
  try {
    options = sim::ParseSimOptions(static_cast<int>(texts.size()), argv.data());
  } catch (const RunFailure& failure) {
    fuzz::Require(failure.status() == kExitUsage, "a refused option without the usage status");
    return 0;
  }
  fuzz::Require(options.firstFrontEndArgument >= 1 &&
                    options.firstFrontEndArgument <= static_cast<int>(texts.size()),
                "first front-end argument out of range");
  fuzz::Require(options.config.outputBits <= 3, "output bits beyond 0-3");
  DriveModule(options.config);
  return 0;
}
