// The compare command, "-m": the memory, or a range of it, against an image file.
#include "transfer/compare_command.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/console.h"
#include "common/notice.h"
#include "common/run_failure.h"
#include "image/image_format.h"
#include "link/module_geometry.h"
#include "transfer/argument_messages.h"
#include "transfer/compare_arguments.h"
#include "transfer/image_file.h"
#include "transfer/image_runs.h"
#include "transfer/range_arguments.h"
#include "transfer/range_image.h"
#include "transfer/read_back.h"

namespace ombrel::transfer {
namespace {

unsigned long LastAddress() {
  return static_cast<unsigned long>(link::moduleGeometry.lastAddress);
}

uint64_t WordsIn(const std::vector<image::WordRun>& runs) {
  uint64_t count = 0;
  for (const image::WordRun& run : runs) count += run.words.size();
  return count;
}

// A file with no words is refused: nothing would be compared.
bool HoldsWords(const std::string& fileName, const ImageWords& words) {
  if (WordsIn(words.runs) != 0) return true;
  Notice(fileName + " holds no words: there is nothing to compare");
  return false;
}

// A file that holds fewer words than the range or the memory says so, as
// only those are compared.
void NoteFewerWords(const std::string& fileName, const ImageWords& words, uint64_t wanted,
                    const std::string& where) {
  const uint64_t held = WordsIn(words.runs);
  if (held >= wanted) return;
  Notice(fileName + " holds " + std::to_string(held) + (held == 1 ? " word" : " words") +
         ", fewer than the " + std::to_string(wanted) + " of " + where + ": only " +
         (held == 1 ? "it is" : "they are") + " compared");
}

std::string RangeText(int64_t start, int64_t end) {
  char text[40];
  std::snprintf(text, sizeof text, "%lx-%lx", static_cast<unsigned long>(start),
                static_cast<unsigned long>(end));
  return text;
}

// As "-w RANGE -FILE": the file is opened before the range is read, and a
// shorter file compares the words it holds.
int RangeWithFile(const CompareArguments& read, bool strict, uint32_t base) {
  InputImage image;
  const RangeArgument& range = read.range;
  if (!OpenRangeImage("-m", read.first, range, read.second, image)) return kExitFailure;
  if (!SettleArgumentNotes(read.notes, strict)) return kExitUsage;
  const std::string& fileName = read.fileName;
  const ImageWords words = ReadImageWords(image, fileName, static_cast<uint32_t>(range.start),
                                          static_cast<uint32_t>(range.end), false);
  if (!HoldsWords(fileName, words)) return kExitFailure;
  Print("Comparing addresses %lx through %lx with file %s\n",
        static_cast<unsigned long>(range.start), static_cast<unsigned long>(range.end),
        fileName.c_str());
  NoteFewerWords(fileName, words, static_cast<uint64_t>(range.end - range.start) + 1,
                 "the range " + RangeText(range.start, range.end));
  if (words.beyondLimit) {
    ArgumentNotes longer;
    NoteLongerFile(fileName, range.start, range.end, longer);
    SettleArgumentNotes(longer, strict);
  }
  return VerifyRuns(words.runs, base, ComparedWith::kFile);
}

// As "-w -FILE": byte k against word k, or a text image's words at its
// addresses; a raw file longer than the memory is compared as far as the
// memory goes and then reported.
int WholeMemoryWithFile(const std::string& fileName, uint32_t base) {
  InputImage image;
  if (!image.Open(fileName)) {
    const int error = errno;
    Print("couldn't open the file %s to read memory from\n", fileName.c_str());
    NoteOpenFailure(fileName, error);
    return kExitFailure;
  }
  const uint64_t wordCount = static_cast<uint64_t>(link::moduleGeometry.wordCount);
  const ImageWords words =
      ReadImageWords(image, fileName, 0, static_cast<uint32_t>(LastAddress()), true);
  if (!HoldsWords(fileName, words)) return kExitFailure;
  if (image::ChosenImageFormat() == image::ImageFormat::kBin) {
    Print("Comparing the memory with file %s, starting at address zero\n", fileName.c_str());
  } else {
    Print("Comparing the memory with file %s at the addresses it holds\n", fileName.c_str());
  }
  NoteFewerWords(fileName, words, wordCount, "the memory");
  const int status = VerifyRuns(words.runs, base, ComparedWith::kFile);
  if (!words.beyondLimit) return status;
  Print("A address (%lx) that was greater than %lx was found in the file\n",
        static_cast<unsigned long>(wordCount), LastAddress());
  return status == kExitSuccess ? kExitFailure : status;
}

}  // namespace

int CompareCommand(int argumentCount, char** arguments, uint32_t base) {
  return CompareCommand(CommandLine{argumentCount, arguments, false}, base);
}

// The arguments are read once, then the form they take is run.
int CompareCommand(const CommandLine& line, uint32_t base) {
  using Form = CompareArguments::Form;
  if (line.count != 3 && line.count != 4) return WrongArgumentCount(line.arguments[1]);
  link::RequireSupportedModule();
  const CompareArguments read = ReadCompareArguments(line);
  switch (read.form) {
    case Form::kWholeMemory:
      return WholeMemoryWithFile(read.fileName, base);
    case Form::kNoFile:
      Print("Problems parsing the filename argument\n");
      NoteFileArgumentWithoutDash(read.first);
      return kExitFailure;
    case Form::kFileWithoutDash:
      NoteFileArgumentWithoutDash(read.second);
      return kExitUsage;
    case Form::kRangeFile:
      return RangeWithFile(read, line.strict, base);
    case Form::kAddressAndMore:
    case Form::kWrongCount:
      break;
  }
  return WrongArgumentCount(line.arguments[1]);
}

}  // namespace ombrel::transfer
