// The arguments of "-m" read once: the form they take, the range and file
// name, and the notes on what was read in part or could be meant otherwise.
#pragma once

#include <string>
#include <string_view>

#include "transfer/argument_notes.h"
#include "transfer/command_line.h"
#include "transfer/range_arguments.h"

namespace ombrel::transfer {

struct CompareArguments {
  enum class Form {
    kWrongCount,       // neither one argument nor two
    kNoFile,           // "-m NAME": one argument that is no file argument
    kWholeMemory,      // "-m -FILE"
    kAddressAndMore,   // "-m ADDRESS X": no form of "-m", told after identification
    kFileWithoutDash,  // "-m RANGE NAME"
    kRangeFile,        // "-m RANGE -FILE"
  };
  Form form = Form::kWrongCount;
  std::string_view first;   // the arguments as given
  std::string_view second;  // "" with one argument
  RangeArgument range;      // kRangeFile
  std::string fileName;     // kWholeMemory, kRangeFile
  // Notes on the range, only once it is known to be in the memory.
  ArgumentNotes notes;
};

// Reads the arguments of `line` (argument 1 is "-m") against the module's
// geometry: the identification has run. Prints nothing.
CompareArguments ReadCompareArguments(const CommandLine& line);

}  // namespace ombrel::transfer
