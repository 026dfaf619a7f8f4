// The write command, "-w": a word, a range fill, or an image file into the memory.
#include "transfer/write_command.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/console.h"
#include "common/notice.h"
#include "common/run_failure.h"
#include "image/image_format.h"
#include "link/memory_frames.h"
#include "link/module_geometry.h"
#include "transfer/argument_messages.h"
#include "transfer/formatted_image.h"
#include "transfer/image_file.h"
#include "transfer/image_runs.h"
#include "transfer/range_arguments.h"
#include "transfer/range_image.h"
#include "transfer/word_transfers.h"
#include "transfer/write_arguments.h"

namespace ombrel::transfer {
namespace {

unsigned long LastAddress() {
  return static_cast<unsigned long>(link::moduleGeometry.lastAddress);
}

// Each run of words, its own progress line each.
void WriteRuns(const std::vector<image::WordRun>& runs, uint32_t base) {
  SendWrites(
      [&] {
        for (const image::WordRun& run : runs) {
          WriteWordsFrom(static_cast<int32_t>(run.address), run.words, base);
        }
      },
      &runs);
}

// What was sent, kept in `written` (when given) for a read-back.
void Keep(std::vector<image::WordRun>* written, std::vector<image::WordRun> runs) {
  if (written == nullptr) return;
  for (image::WordRun& run : runs) {
    if (!run.words.empty()) written->push_back(std::move(run));
  }
}

void Keep(std::vector<image::WordRun>* written, int64_t start, std::vector<uint8_t> words) {
  std::vector<image::WordRun> runs;
  runs.push_back({static_cast<uint32_t>(start), std::move(words)});
  Keep(written, std::move(runs));
}

// A data value without a number is refused; nothing is written. `address`
// is where a single word goes, or -1 for a fill.
bool HasValue(const WriteArguments& read, int64_t address) {
  if (read.value.value) return true;
  const std::string file =
      read.second.starts_with('-') ? RangeFromAddressHint(address, read.second) : "";
  Notice("data value '" + std::string(read.second) +
         "' holds no hexadecimal number; nothing written" + file);
  return false;
}

// The notes on the arguments, given once they are known to name a place in
// the memory; under --strict a doubtful one refuses the command.
int SingleWord(const WriteArguments& read, bool strict, uint32_t base,
               std::vector<image::WordRun>* written) {
  if (!IsValidAddress(read.address.address)) {
    Print("Address %lx is out of the range for this SRAM (0-%lx)\n",
          static_cast<unsigned long>(read.address.shown), LastAddress());
    if (!read.address.hasNumber) NoteMissingNumber(read.first);
    return kExitFailure;
  }
  if (!SettleArgumentNotes(read.notes, strict)) return kExitUsage;
  if (!HasValue(read, read.address.address)) return kExitFailure;
  const int32_t address = static_cast<int32_t>(read.address.address);
  const uint8_t value = *read.value.value;
  Print("Writing %x to address %lx\n", value, static_cast<unsigned long>(address));
  link::WriteWordAt(address, value, base);
  Keep(written, address, {value});
  return kExitSuccess;
}

int RangeFill(const WriteArguments& read, bool strict, uint32_t base,
              std::vector<image::WordRun>* written) {
  const RangeArgument& range = read.range;
  if (!IsValidRange(range)) {
    Print("Problems parsing the range.  Both values should be between (0-%lx)\n", LastAddress());
    NoteRangeRefused(read.first, range, "-w");
    return kExitFailure;
  }
  if (!SettleArgumentNotes(read.notes, strict)) return kExitUsage;
  if (!HasValue(read, -1)) return kExitFailure;
  const uint8_t value = *read.value.value;
  Print("Writing %x to addresses %lx through %lx\n", value, static_cast<unsigned long>(range.start),
        static_cast<unsigned long>(range.end));
  FlushPrinted();
  std::vector<image::WordRun> runs;
  runs.push_back({static_cast<uint32_t>(range.start),
                  std::vector<uint8_t>(static_cast<size_t>(range.end - range.start) + 1, value)});
  WriteRuns(runs, base);
  Keep(written, std::move(runs));
  return kExitSuccess;
}

// At most the range's length is read; a shorter file writes what it holds,
// a longer one is said to hold more. The file is read whole before the
// first frame, so a read error writes nothing.
int RangeFromFile(const WriteArguments& read, bool strict, uint32_t base,
                  std::vector<image::WordRun>* written) {
  InputImage image;
  const RangeArgument& range = read.range;
  if (!OpenRangeImage("-w", read.first, range, read.second, image)) return kExitFailure;
  if (!SettleArgumentNotes(read.notes, strict)) return kExitUsage;
  const std::string& fileName = read.fileName;
  if (image::ChosenImageFormat() != image::ImageFormat::kBin) {
    // The file's own addresses, each inside the range; checked whole first.
    const image::ImageLimits limits{fileName, static_cast<uint32_t>(range.start),
                                    static_cast<uint32_t>(range.end),
                                    link::moduleGeometry.dataWidth, false};
    std::vector<image::WordRun> runs =
        ReadFormattedImage(image, image::ChosenImageFormat(), limits);
    Print("Writing to addresses %lx through %lx from file %s\n",
          static_cast<unsigned long>(range.start), static_cast<unsigned long>(range.end),
          fileName.c_str());
    FlushPrinted();
    SendWrites([&] { WriteWordRuns(runs, base); }, &runs);
    Keep(written, std::move(runs));
    return kExitSuccess;
  }
  Print("Writing to addresses %lx through %lx from file %s\n",
        static_cast<unsigned long>(range.start), static_cast<unsigned long>(range.end),
        fileName.c_str());
  FlushPrinted();
  ImageWords words = ReadBinaryImageWords(image, static_cast<uint32_t>(range.start),
                                          static_cast<uint64_t>(range.end - range.start) + 1);
  if (words.beyondLimit) {
    ArgumentNotes longer;
    NoteLongerFile(fileName, range.start, range.end, longer);
    SettleArgumentNotes(longer, strict);
  }
  WriteRuns(words.runs, base);
  Keep(written, std::move(words.runs));
  return kExitSuccess;
}

// The words of a text image at the addresses it gives them, all inside the
// memory; the file is checked whole before the first frame.
int WholeMemoryFromFormattedFile(InputImage& image, const std::string& fileName, uint32_t base,
                                 std::vector<image::WordRun>* written) {
  const image::ImageLimits limits{fileName, 0,
                                  static_cast<uint32_t>(link::moduleGeometry.lastAddress),
                                  link::moduleGeometry.dataWidth, true};
  std::vector<image::WordRun> runs = ReadFormattedImage(image, image::ChosenImageFormat(), limits);
  Print("Writing to the memory from file %s at the addresses it holds\n", fileName.c_str());
  FlushPrinted();
  SendWrites([&] { WriteWordRuns(runs, base); }, &runs);
  Keep(written, std::move(runs));
  return kExitSuccess;
}

// Byte k to address k. A file longer than the memory fills all of it and
// is then reported, as the run did not do what the file asked.
int WholeMemoryFromFile(const std::string& fileName, uint32_t base,
                        std::vector<image::WordRun>* written) {
  InputImage image;
  if (!image.Open(fileName)) {
    const int error = errno;
    Print("couldn't open the file %s to read memory from\n", fileName.c_str());
    NoteOpenFailure(fileName, error);
    return kExitFailure;
  }
  if (image::ChosenImageFormat() != image::ImageFormat::kBin)
    return WholeMemoryFromFormattedFile(image, fileName, base, written);
  Print("Writing to the memory from file %s, starting at address zero\n", fileName.c_str());
  FlushPrinted();
  const uint64_t wordCount = static_cast<uint64_t>(link::moduleGeometry.wordCount);
  ImageWords words = ReadBinaryImageWords(image, 0, wordCount);
  WriteRuns(words.runs, base);
  Keep(written, std::move(words.runs));
  if (!words.beyondLimit) return kExitSuccess;
  Print("A address (%lx) that was greater than %lx was found in the file\n",
        static_cast<unsigned long>(wordCount), LastAddress());
  return kExitFailure;
}

}  // namespace

// The arguments are read once, then the form they take is run.
int WriteCommand(const CommandLine& line, uint32_t base, std::vector<image::WordRun>* written) {
  const WriteArguments read = ReadWriteArguments(line);
  if (read.form == WriteArguments::Form::kWrongCount) return WrongArgumentCount(line.arguments[1]);
  link::RequireSupportedModule();
  switch (read.form) {
    case WriteArguments::Form::kWholeMemory:
      return WholeMemoryFromFile(read.fileName, base, written);
    case WriteArguments::Form::kNoData:
      Print("Problems parsing the filename argument\n");
      NoteWriteWithoutData(read.first);
      return kExitFailure;
    case WriteArguments::Form::kWord:
      return SingleWord(read, line.strict, base, written);
    case WriteArguments::Form::kRangeFile:
      return RangeFromFile(read, line.strict, base, written);
    case WriteArguments::Form::kFill:
    case WriteArguments::Form::kWrongCount:
      break;
  }
  return RangeFill(read, line.strict, base, written);
}

int WriteCommand(const CommandLine& line, uint32_t base) {
  return WriteCommand(line, base, nullptr);
}

int WriteCommand(int argumentCount, char** arguments, uint32_t base,
                 std::vector<image::WordRun>* written) {
  return WriteCommand(CommandLine{argumentCount, arguments, false}, base, written);
}

int WriteCommand(int argumentCount, char** arguments, uint32_t base) {
  return WriteCommand(argumentCount, arguments, base, nullptr);
}

}  // namespace ombrel::transfer
