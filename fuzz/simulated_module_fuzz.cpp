// Fuzz target: the simulated module fed arbitrary register writes and reads.
//
// Input: byte 0 gives the geometry (at most 4096 words), bytes 1-4 switch
// faults in; then each pair of bytes is one access: an odd first byte
// reads the status register, an even one writes the second byte to the
// data register.
#include <vector>

#include "fuzz_board.h"
#include "sim/simulated_module.h"

using namespace ombrel;

namespace {

sim::SimConfig ConfigFrom(const uint8_t* bytes) {
  sim::SimConfig config;
  // Address width 0-12, word width code 0-7 (widths 0 to 64 bits).
  config.pnpByte = static_cast<uint8_t>(((bytes[0] >> 3) % 13) << 3 | (bytes[0] & 0x07));
  config.outputBits = bytes[1] & 0x03;
  sim::SimFaults& faults = config.faults;
  faults.noAnswer = (bytes[1] & 0x04) != 0;
  faults.ackDelay = (bytes[1] >> 3) & 0x03;
  if (bytes[1] & 0x20) faults.hangAfter = bytes[2];
  if (bytes[1] & 0x40) faults.stuckDataBits[bytes[2] & 0x07] = (bytes[2] >> 3) & 1;
  if (bytes[1] & 0x80) faults.stuckWords[bytes[3]] = bytes[4];
  if (bytes[2] & 0x10) faults.stuckAddressLines[bytes[3] % 12] = 0;
  if (bytes[2] & 0x20) faults.chainStuck = bytes[4] & 1;
  if (bytes[2] & 0x40) faults.chainDelta = static_cast<int8_t>(bytes[3]) % 300;
  if (bytes[2] & 0x80) faults.dataInStuck = (bytes[4] >> 1) & 1;
  config.initialData = bytes[4];
  return config;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const sim::SimConfig config = ConfigFrom(data);
  std::vector<uint8_t> sram(size_t{1} << (config.pnpByte >> 3), 0x5a);
  sim::SimulatedModule module(config, sram, [](const std::string&) {});
  for (size_t i = 5; i + 1 < size; i += 2) {
    if (data[i] & 1) {
      const uint8_t status = module.ReadStatus();
      fuzz::Require((status & 0x87) == 0x87, "an unused status bit read as 0");
      fuzz::Require((status & 0x18) >> 3 == config.outputBits, "output bits changed");
      fuzz::Require(status == module.PeekStatus(), "a look at the status changed it");
    } else {
      module.WriteData(data[i + 1]);
    }
  }
  fuzz::Require(sram.size() == module.wordCount(), "the module's memory changed size");
  return 0;
}
