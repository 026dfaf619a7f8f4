// Fuzz target: an image file loaded by "-w", and a file name given to "-r",
// inside a scratch folder, on a simulated board whose SRAM image the target
// reads back.
//
// Input: byte 0 picks the module; bit 0 of byte 1 loads the whole memory
// ("-w -in.bin") instead of a range, bits 1-2 pick the image format (raw
// binary, Intel HEX, S-records, $readmemh); bytes 2-3 and 4-5 are the
// range's start and end (taken modulo twice the memory, so that some are
// refused); then the name for "-r" up to a NUL byte; the rest is the image.
//
// A text image either loads whole, exactly the words its reader gives, or
// is refused with nothing written; what "-r" writes in a text format reads
// back as the range's words.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "common/run_failure.h"
#include "fuzz_board.h"
#include "image/image_format.h"

using namespace ombrel;

namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Every name in the folder with its contents.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    files[entry.path().filename().string()] = fuzz::ReadFile(entry.path().string());
  }
  return files;
}

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

struct Module {
  uint64_t wordCount;
  uint8_t wordMask;
  int width;
  bool served;  // words of at most 8 bits
};

Module ModuleOf(uint8_t pnp) {
  const int widthCode = pnp & 0x07;
  const int width = widthCode == 0 ? 0 : 1 << (widthCode - 1);
  return {uint64_t{1} << (pnp >> 3), static_cast<uint8_t>(width >= 8 ? 0xFF : (1u << width) - 1),
          width, width <= 8};
}

constexpr image::ImageFormat kFormats[] = {image::ImageFormat::kBin, image::ImageFormat::kIhex,
                                           image::ImageFormat::kSrec, image::ImageFormat::kMem};
// What --format calls them, in the same order.
constexpr const char* kFormatNames[] = {"bin", "ihex", "srec", "mem"};

// The words a text image gives inside `limits`, or false when its reader
// refuses it.
bool ReadText(image::ImageFormat format, const std::string& text, const image::ImageLimits& limits,
              std::vector<image::WordRun>& runs) {
  try {
    runs = image::CodecOf(format).read(text, limits);
    return true;
  } catch (const RunFailure&) {
    return false;
  }
}

// "-w" with a text image: the status and memory that its reader predicts.
void LoadText(image::ImageFormat format, const sim::SimConfig& config, const Module& module,
              const std::vector<std::string>& arguments, const image::ImageLimits& limits,
              const std::string& image, std::string& memory) {
  const int status = fuzz::RunWatched(config, arguments);
  if (!module.served) {
    fuzz::Require(status == 1, "text load: an unserved module not refused");
    return;
  }
  std::vector<image::WordRun> runs;
  if (!ReadText(format, image, limits, runs)) {
    fuzz::Require(status == 1, "text load: a refused image without status 1");
    return;
  }
  fuzz::Require(status == 0, "text load: an image its reader takes was refused");
  for (const image::WordRun& run : runs) {
    for (size_t k = 0; k < run.words.size(); ++k) memory[run.address + k] = run.words[k];
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::SilenceOutput();
  fuzz::EnterScratchWork();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  sim::SimConfig config;
  config.pnpByte = fuzz::PnpChoice(data[0]);
  config.sramPath = fuzz::ScratchPath("board/sram.bin");
  const Module module = ModuleOf(config.pnpByte);
  const bool whole = (data[1] & 1) != 0;
  const uint64_t start = (uint64_t{data[2]} << 8 | data[3]) % (2 * module.wordCount);
  const uint64_t end = (uint64_t{data[4]} << 8 | data[5]) % (2 * module.wordCount);
  const uint8_t* rest = data + 6;
  const size_t restSize = size - 6;
  const size_t nameEnd = std::find(rest, rest + restSize, 0) - rest;
  const std::string name = fuzz::SplitArguments(rest, nameEnd, 1)[0];
  // "-" and the name would read as one of ombrel-sim's own options, which it
  // refuses after the first argument: a file this target cannot name.
  if (name.starts_with("-sim-")) return 0;
  const std::string image(reinterpret_cast<const char*>(rest) + std::min(nameEnd + 1, restSize),
                          reinterpret_cast<const char*>(rest) + restSize);

  std::string memory(module.wordCount, '\0');
  for (uint64_t a = 0; a < module.wordCount; ++a) {
    memory[a] = static_cast<char>((a * 7 + 3) & module.wordMask);
  }
  WriteFile(config.sramPath, memory);
  WriteFile("in.bin", image);

  const bool validRange = start < end && end < module.wordCount;
  const image::ImageFormat format = kFormats[(data[1] >> 1) & 3];
  const bool text = format != image::ImageFormat::kBin;
  // A text format is the run's through its option, as a user gives it.
  const std::string formatOption = std::string("--format=") + kFormatNames[(data[1] >> 1) & 3];
  const std::string rangeText = Hex(start) + "-" + Hex(end);
  int status = 0;
  if (whole && text) {
    const image::ImageLimits limits{"in.bin", 0, static_cast<uint32_t>(module.wordCount - 1),
                                    module.width, true};
    LoadText(format, config, module, {formatOption, "-w", "-in.bin"}, limits, image, memory);
  } else if (text) {
    const image::ImageLimits limits{"in.bin", static_cast<uint32_t>(start),
                                    static_cast<uint32_t>(end), module.width, false};
    if (module.served && validRange) {
      LoadText(format, config, module, {formatOption, "-w", rangeText, "-in.bin"}, limits, image,
               memory);
    } else {
      status = fuzz::RunWatched(config, {formatOption, "-w", rangeText, "-in.bin"});
      fuzz::Require(status == 1, "text load: not refused");
    }
  } else if (whole) {
    status = fuzz::RunWatched(config, {"-w", "-in.bin"});
    if (module.served) {
      const uint64_t loaded = std::min<uint64_t>(image.size(), module.wordCount);
      for (uint64_t k = 0; k < loaded; ++k)
        memory[k] = static_cast<char>(image[k] & module.wordMask);
      fuzz::Require(status == (image.size() > module.wordCount ? 1 : 0), "load: wrong status");
    }
  } else {
    status = fuzz::RunWatched(config, {"-w", rangeText, "-in.bin"});
    if (module.served && validRange) {
      const uint64_t loaded = std::min<uint64_t>(image.size(), end - start + 1);
      for (uint64_t k = 0; k < loaded; ++k) {
        memory[start + k] = static_cast<char>(image[k] & module.wordMask);
      }
      fuzz::Require(status == 0, "range load: refused");
    }
  }
  if (!text && (!module.served || (!whole && !validRange))) {
    fuzz::Require(status == 1, "load: not refused");
  }
  fuzz::Require(fuzz::ReadFile(config.sramPath) == memory,
                "memory differs from the model after -w");

  const std::map<std::string, std::string> before = Snapshot(".");
  std::vector<std::string> read{"-r", rangeText, "-" + name};
  if (text) read.insert(read.begin(), formatOption);
  status = fuzz::RunWatched(config, read);
  std::map<std::string, std::string> after = Snapshot(".");
  if (status == 0) {
    fuzz::Require(module.served && validRange, "read: an invalid range accepted");
    const std::string words = memory.substr(start, end - start + 1);
    if (text) {
      std::vector<image::WordRun> runs;
      const image::ImageLimits limits{name, static_cast<uint32_t>(start),
                                      static_cast<uint32_t>(end), module.width, false};
      fuzz::Require(ReadText(format, after[name], limits, runs) && runs.size() == 1 &&
                        runs[0].address == start &&
                        std::string(runs[0].words.begin(), runs[0].words.end()) == words,
                    "read: the text image does not read back as the range");
    } else {
      fuzz::Require(after[name] == words, "read: wrong image");
    }
    after.erase(name);
    std::map<std::string, std::string> others = before;
    others.erase(name);
    fuzz::Require(after == others, "read: other files changed or left behind");
  } else {
    fuzz::Require(status == 1, "read: a refusal without status 1");
    fuzz::Require(after == before, "read: a refused read changed the folder");
  }
  fuzz::Require(fuzz::ReadFile(config.sramPath) == memory, "memory changed by -r");
  image::ChooseImageFormat(image::ImageFormat::kBin);
  fuzz::EmptyFolder(".");
  return 0;
}
