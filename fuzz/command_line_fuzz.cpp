// Fuzz target: the command line of "-r" and "-w" through the real front end
// on a simulated board.
//
// Input: byte 0 picks the module, byte 1 is the data register before the
// run, bit 0 of byte 2 picks "-w" over "-r"; the rest, split at NUL bytes,
// is up to four further arguments. File arguments stay in a scratch folder.
//
// Beyond an orderly end of every run: a read, or a write refused before
// its first frame, changes nothing in the memory, and only a read that
// succeeds leaves a file behind.
#include <filesystem>

#include "fuzz_board.h"

using namespace ombrel;

namespace {

bool FolderIsEmpty(const std::string& folder) {
  return std::filesystem::is_empty(folder);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::SilenceOutput();
  fuzz::EnterScratchWork();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  sim::SimConfig config;
  config.pnpByte = fuzz::PnpChoice(data[0]);
  config.initialData = data[1];
  // One board per module, lasting from input to input.
  config.sramPath = fuzz::ScratchPath("board/sram-" + std::to_string(config.pnpByte) + ".bin");
  const bool write = (data[2] & 1) != 0;
  std::vector<std::string> arguments{write ? "-w" : "-r"};
  for (std::string& text : fuzz::SplitArguments(data + 3, size - 3, 4)) {
    arguments.push_back(std::move(text));
  }
  const std::string before = fuzz::ReadFile(config.sramPath);
  const int status = fuzz::RunWatched(config, arguments);
  const bool unchanged = before.empty() || fuzz::ReadFile(config.sramPath) == before;
  if (!write) fuzz::Require(unchanged, "a read changed the memory");
  // Every form of -w with two arguments reads its file whole before the
  // first frame; only the whole-memory load writes before it can fail.
  if (write && (status == 2 || (status == 1 && arguments.size() == 3))) {
    fuzz::Require(unchanged, "a refused write changed the memory");
  }
  if (write || status != 0) fuzz::Require(FolderIsEmpty("."), "a file left behind");
  fuzz::EmptyFolder(".");
  return 0;
}
