// The read command, "-r": a word or a range to the console, or a range to an image file.
#include "transfer/read_command.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/console.h"
#include "common/interrupt_signal.h"
#include "common/notice.h"
#include "common/run_failure.h"
#include "image/image_format.h"
#include "link/memory_frames.h"
#include "link/module_geometry.h"
#include "transfer/argument_messages.h"
#include "transfer/formatted_image.h"
#include "transfer/image_file.h"
#include "transfer/range_arguments.h"
#include "transfer/read_arguments.h"
#include "transfer/word_transfers.h"

namespace ombrel::transfer {
namespace {

constexpr int kWordsPerDumpLine = 16;

unsigned long LastAddress() {
  return static_cast<unsigned long>(link::moduleGeometry.lastAddress);
}

// After the notice of the two-argument form, the refusal has a space before
// its newline.
int AddressToConsole(const ReadArguments& read, bool afterNotice, bool strict, uint32_t base) {
  const AddressArgument& argument = read.address;
  if (!IsValidAddress(argument.address)) {
    const unsigned long shown = static_cast<unsigned long>(argument.shown);
    if (afterNotice) {
      Print("Address %lx is out of the range for this SRAM (0-%lx) \n", shown, LastAddress());
    } else {
      Print("Address %lx is out of the range for this SRAM (0-%lx)\n", shown, LastAddress());
    }
    if (!argument.hasNumber) NoteMissingNumber(read.first);
    return kExitFailure;
  }
  if (!SettleArgumentNotes(read.notes, strict)) return kExitUsage;
  const int32_t address = static_cast<int32_t>(argument.address);
  const int32_t word = link::ReadWordAt(address, base);
  Print("Address %lx - %x\n", static_cast<unsigned long>(address), word);
  return kExitSuccess;
}

// Sixteen words a line, each line led by the address of its first word;
// every word is read with its own address.
int RangeToConsole(const ReadArguments& read, bool strict, uint32_t base) {
  const RangeArgument& range = read.range;
  if (!IsValidRange(range)) {
    Print("Problems parsing the range.  Both values should be between (0-%lx)\n", LastAddress());
    NoteRangeRefused(read.first, range, "-r");
    return kExitFailure;
  }
  if (!SettleArgumentNotes(read.notes, strict)) return kExitUsage;
  Print("Reading from addresses %lx through %lx\n", static_cast<unsigned long>(range.start),
        static_cast<unsigned long>(range.end));
  link::FrameQueue queue(base);
  int64_t address = range.start;
  // A line is led by its address before its first word is read, so a run
  // that ends there leaves the address alone on its line.
  const auto lead = [&](int64_t at) {
    if ((at - range.start) % kWordsPerDumpLine == 0) {
      Print("%.4lx:", static_cast<unsigned long>(at));
    }
  };
  while (address <= range.end) {
    const int64_t first = address;
    const int64_t end = std::min<int64_t>(range.end + 1, first + link::FrameQueue::kMostReads);
    for (; address < end; ++address) queue.ReadAt(static_cast<int32_t>(address));
    int64_t printed = first;
    try {
      queue.Flush([&](size_t, int32_t word) {
        lead(printed);
        Print("%.2x ", word);
        ++printed;
        if ((printed - range.start) % kWordsPerDumpLine == 0 || printed > range.end) {
          Print("\n");
          // A reader that stopped holds the printing, not the module: a
          // signal that cut a write to it short ends the run here.
          if (const int signalNumber = PendingInterrupt()) {
            throw RunFailure(InterruptedBy(signalNumber), 128 + signalNumber);
          }
        }
      });
    } catch (const RunFailure&) {
      lead(printed);
      throw;
    }
  }
  return kExitSuccess;
}

// The file is opened first, as a check, but only replaced once the whole
// range has been read: a refused range or a silent module leaves it as it was.
int RangeToFile(const ReadArguments& read, bool strict, uint32_t base) {
  OutputImage image;
  const std::string_view rangeText = read.first;
  const std::string_view fileArgument = read.second;
  const std::string& fileName = read.fileName;
  if (!image.Open(fileName)) {
    const int error = errno;
    Print("couldn't open the file %.*s to write memory to\n", static_cast<int>(fileArgument.size()),
          fileArgument.data());
    NoteOpenFailure(fileName, error);
    return kExitFailure;
  }
  const RangeArgument& range = read.range;
  if (!IsValidRange(range)) {
    Print("Problems parsing the range.  Both values should be between (O-%lx)\n", LastAddress());
    if (!NoteArgumentsSwapped("-r", rangeText, fileArgument)) {
      NoteRangeRefused(rangeText, range, "-r");
    }
    return kExitFailure;
  }
  if (!SettleArgumentNotes(read.notes, strict)) return kExitUsage;
  Print("Reading from addresses %lx through %lx\n", static_cast<unsigned long>(range.start),
        static_cast<unsigned long>(range.end));
  FlushPrinted();
  const uint64_t count = static_cast<uint64_t>(range.end - range.start) + 1;
  const std::vector<uint8_t> words = ReadWordsFrom(static_cast<int32_t>(range.start), count, base);
  // A signal after the last frame still ends the run as interrupted (the
  // front end says so): the file is then left as it was.
  if (PendingInterrupt() != 0) return kExitFailure;
  if (image::ChosenImageFormat() == image::ImageFormat::kBin) {
    image.Replace(words);
  } else {
    const std::string text =
        FormattedImage(image::ChosenImageFormat(), static_cast<uint32_t>(range.start), words);
    image.Replace(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }
  return kExitSuccess;
}

}  // namespace

int ReadCommand(int argumentCount, char** arguments, uint32_t base) {
  return ReadCommand(CommandLine{argumentCount, arguments, false}, base);
}

// The arguments are read once, then the form they take is run.
int ReadCommand(const CommandLine& line, uint32_t base) {
  using Form = ReadArguments::Form;
  if (line.count != 3 && line.count != 4) return WrongArgumentCount(line.arguments[1]);
  link::RequireSupportedModule();
  const ReadArguments read = ReadReadArguments(line);
  switch (read.form) {
    case Form::kAddress:
      return AddressToConsole(read, false, line.strict, base);
    case Form::kRange:
      return RangeToConsole(read, line.strict, base);
    case Form::kAddressAndMore: {
      Print("Writing a file with data from a single address is not supported\n");
      // The word is still shown, but the file that was asked for is not made.
      const int shown = AddressToConsole(read, true, line.strict, base);
      NoteReadOfTwoAddresses(read.first, read.second);
      return shown == kExitSuccess ? kExitFailure : shown;
    }
    case Form::kRangeFile:
      return RangeToFile(read, line.strict, base);
    case Form::kFileWithoutDash:
    case Form::kWrongCount:
      break;
  }
  Print("Problems parsing the filename\n");
  NoteFileArgumentWithoutDash(read.second);
  return kExitFailure;
}

}  // namespace ombrel::transfer
