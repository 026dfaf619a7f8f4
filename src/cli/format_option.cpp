// The leading --format=FORMAT option: the format of the run's image files.
#include "cli/format_option.h"

#include <cstring>
#include <string>
#include <string_view>

#include "cli/command_table.h"
#include "common/run_failure.h"
#include "transfer/range_arguments.h"

namespace ombrel::cli {
namespace {

constexpr const char* kFormats =
    "FORMAT is bin (raw bytes, the default), ihex (Intel HEX), srec (Motorola S-records) or mem "
    "(Verilog $readmemh)";
constexpr const char* kFileForms =
    "-r RANGE -FILE, -w -FILE, -w RANGE -FILE, -m -FILE and -m RANGE -FILE";

// The forms whose argument is an image file, by the same tests on A and B
// that choose the commands' paths. So "-w RANGE X" is refused rather than
// run as a fill: with a format given, X was meant to be a file.
bool NamesImageFile(int argc, char** argv) {
  const std::string_view option = argv[1];
  if (option != "-r" && option != "-w" && option != "-m") return false;
  if (argc == 3) return option != "-r" && argv[2][0] == '-';
  return argc == 4 && transfer::ContainsDash(argv[2]) && transfer::ContainsDash(argv[3]);
}

std::string CommandLine(int argc, char** argv) {
  std::string line = argv[1];
  for (int i = 2; i < argc; ++i) line += std::string(" ") + argv[i];
  return line;
}

}  // namespace

void TakeFormatOption(const GivenOption& given, LeadingOptions& options) {
  if (!given.value) {
    throw RunFailure("--format needs a value, as in --format=ihex; " + std::string(kFormats),
                     kExitUsage);
  }
  options.format = image::ImageFormatNamed(*given.value);
  if (!options.format) {
    throw RunFailure(std::string(given.argument) + ": not an image format; " + kFormats,
                     kExitUsage);
  }
}

void ApplyFormatOption(std::optional<image::ImageFormat> format, int argc, char** argv) {
  image::ChooseImageFormat(format.value_or(image::ImageFormat::kBin));
  if (!format || argc <= 1) return;
  bool known = false;
  for (const Command& command : CommandTable()) known |= std::strcmp(argv[1], command.option) == 0;
  if (!known || NamesImageFile(argc, argv)) return;
  throw RunFailure("--format is for the image files of " + std::string(kFileForms) + "; " +
                       CommandLine(argc, argv) + " names none",
                   kExitUsage);
}

}  // namespace ombrel::cli
