// Fuzz target: the command line of "-r" and "-w" through the real front end
// on a simulated board in memory.
//
// Input: byte 0 picks the module, byte 1 is the data register before the
// run, bit 0 of byte 2 picks "-w" over "-r"; the rest, split at NUL bytes,
// is up to four further arguments. File arguments stay in a scratch folder.
#include <unistd.h>

#include "fuzz_board.h"

using namespace ombrel;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::SilenceOutput();
  fuzz::Require(chdir(fuzz::ScratchFolder().c_str()) == 0, "cannot enter the scratch folder");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  sim::SimConfig config;
  config.pnpByte = fuzz::PnpChoice(data[0]);
  config.initialData = data[1];
  config.sramPath = sim::kSramNone;
  std::vector<std::string> arguments{(data[2] & 1) ? "-w" : "-r"};
  for (std::string& text : fuzz::SplitArguments(data + 3, size - 3, 4)) {
    arguments.push_back(std::move(text));
  }
  fuzz::PortWatch watch;
  fuzz::InstallWatchedBoard(config, watch);
  std::string failure;
  const int status = fuzz::RunFrontEnd(arguments, failure);
  fuzz::RequireOrderlyEnd(watch, config.initialData, status, failure);
  fuzz::EmptyFolder(".");
  return 0;
}
