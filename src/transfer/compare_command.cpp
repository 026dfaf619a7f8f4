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
int RangeWithFile(std::string_view rangeText, std::string_view fileArgument, bool strict,
                  uint32_t base) {
  InputImage image;
  const RangeArgument range = ParseRange(rangeText);
  if (!OpenRangeImage("-m", rangeText, range, fileArgument, image)) return kExitFailure;
  ArgumentNotes notes;
  NoteRangeRead(rangeText, range, notes);
  if (!SettleArgumentNotes(notes, strict)) return kExitUsage;
  const std::string fileName = FileNameOf(fileArgument);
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
int WholeMemoryWithFile(std::string_view fileArgument, uint32_t base) {
  const std::string fileName = FileNameOf(fileArgument);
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

int CompareCommand(const CommandLine& line, uint32_t base) {
  const int argumentCount = line.count;
  char** const arguments = line.arguments;
  if (argumentCount != 3 && argumentCount != 4) return WrongArgumentCount(arguments[1]);
  link::RequireSupportedModule();
  const std::string_view a = arguments[2];
  if (argumentCount == 3) {
    if (!a.empty() && a[0] == '-') return WholeMemoryWithFile(a, base);
    Print("Problems parsing the filename argument\n");
    NoteFileArgumentWithoutDash(a);
    return kExitFailure;
  }
  const std::string_view b = arguments[3];
  if (!ContainsDash(a)) return WrongArgumentCount(arguments[1]);
  if (!ContainsDash(b)) {
    NoteFileArgumentWithoutDash(b);
    return kExitUsage;
  }
  return RangeWithFile(a, b, line.strict, base);
}

}  // namespace ombrel::transfer
