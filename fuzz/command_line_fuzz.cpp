// Fuzz target: the command line of the memory commands through the
// programs' front end (ombrel-sim's, after its --sim- options) on a
// simulated board.
//
// Input: byte 0 picks the module, byte 1 is the data register before the
// run; bits 0-2 of byte 2 pick the command (0 "-r", 1 "-w", 2 "-m",
// 3 "-c", 4 "-p", counted round past 4), bit 3 puts --verify before it
// and bit 4 leaves the command alone; else the rest, split at NUL bytes,
// is up to four further arguments. With bit 5 set the rest is split into
// up to eight texts, and those at its start that begin with "--" (four at
// most: --port, --format, --report, --fail-map, --verify and any other)
// come first, before --verify and the command. File arguments stay in a
// scratch folder, where in.bin holds a copy of the memory for "-m".
//
// Beyond an orderly end of every run: a read, a compare or a probe, or a
// write refused before its first frame, changes nothing in the memory;
// only a read that succeeds leaves a file behind, besides the files the
// leading --report= and --fail-map= name; on this healthy board a
// verified write never finds a word that differs; --verify before
// another command is refused; and "-m -in.bin" alone always matches.
#include <algorithm>
#include <filesystem>
#include <string_view>

#include "fuzz_board.h"

using namespace ombrel;

namespace {

constexpr const char* kCommands[] = {"-r", "-w", "-m", "-c", "-p"};
constexpr int kVerifyBit = 0x08;
constexpr int kAloneBit = 0x10;
constexpr int kLeadingBit = 0x20;
constexpr size_t kMostLeading = 4;
constexpr const char* kFileOptions[] = {"--report=", "--fail-map="};
constexpr const char* kMemoryCopy = "in.bin";

// Whether `folder` holds no file but those named in `allowed`.
bool FolderHoldsOnly(const std::string& folder, const std::vector<std::string>& allowed) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) return false;
  }
  return true;
}

// The leading options at the start of `texts`, taken out of it. An input
// whose options would be the simulator's own is none for this target: the
// program reads those before its front end does.
bool TakeLeadingOptions(std::vector<std::string>& texts, std::vector<std::string>& leading) {
  while (!texts.empty() && leading.size() < kMostLeading && texts.front().starts_with("--")) {
    if (texts.front().starts_with("--sim-")) return false;
    // A request for the usage text is a command of its own: what follows
    // it is never run, so none of this target's checks apply.
    if (texts.front() == "--help") return false;
    leading.push_back(std::move(texts.front()));
    texts.erase(texts.begin());
  }
  return true;
}

// The files the leading options name.
std::vector<std::string> FilesNamed(const std::vector<std::string>& leading) {
  std::vector<std::string> names;
  for (const std::string& option : leading) {
    for (const std::string_view prefix : kFileOptions) {
      if (option.starts_with(prefix)) names.push_back(option.substr(prefix.size()));
    }
  }
  return names;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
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
  const std::string command = kCommands[(data[2] & 7) % std::size(kCommands)];
  const bool verify = (data[2] & kVerifyBit) != 0;
  const bool write = command == "-w" || command == "-c";
  const bool leadingGiven = (data[2] & kLeadingBit) != 0;
  std::vector<std::string> texts =
      fuzz::SplitArguments(data + 3, size - 3, leadingGiven ? 2 * kMostLeading : 4);
  std::vector<std::string> arguments;
  if (leadingGiven && !TakeLeadingOptions(texts, arguments)) return 0;
  const bool plain = arguments.empty();
  std::vector<std::string> allowedFiles = FilesNamed(arguments);
  if (verify) arguments.push_back("--verify");
  arguments.push_back(command);
  const size_t firstArgument = arguments.size();
  if ((data[2] & kAloneBit) == 0) {
    for (std::string& text : texts) arguments.push_back(std::move(text));
  }
  const std::string before = fuzz::ReadFile(config.sramPath);
  if (command == "-m") WriteFile(kMemoryCopy, before);
  const int status = fuzz::RunWatched(config, arguments);
  const bool unchanged = before.empty() || fuzz::ReadFile(config.sramPath) == before;
  const size_t given = arguments.size() - firstArgument;
  if (!write) fuzz::Require(unchanged, "a read, compare or probe changed the memory");
  // Every form of -w with two arguments reads its file whole before the
  // first frame; only the whole-memory load writes before it can fail. A
  // refused clear sends no frame at all.
  if (write && (status == 2 || (status == 1 && (command == "-c" || given == 2)))) {
    fuzz::Require(unchanged, "a refused write changed the memory");
  }
  if (verify && write) fuzz::Require(status != 3, "a verified write differs on a healthy board");
  // A file the leading options name may make the run fail, never succeed.
  if (verify && !write) {
    fuzz::Require(plain ? status == 2 : status != 0, "--verify taken by a command that reads");
  }
  if (command == "-m" && plain && !verify && given == 1 && arguments.back() == "-in.bin" &&
      !before.empty() && status != 1) {
    fuzz::Require(status == 0, "the memory differs from a copy of itself");
  }
  if (command == "-m") std::remove(kMemoryCopy);
  if (command != "-r" || status != 0) {
    fuzz::Require(FolderHoldsOnly(".", allowedFiles), "a file left behind");
  }
  fuzz::EmptyFolder(".");
  return 0;
}
