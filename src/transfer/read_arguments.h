// The arguments of "-r" read once: the form they take, their numbers and
// file name, and the notes on what was read in part or could be meant otherwise.
#pragma once

#include <string>
#include <string_view>

#include "transfer/argument_notes.h"
#include "transfer/command_line.h"
#include "transfer/range_arguments.h"

namespace ombrel::transfer {

struct ReadArguments {
  enum class Form {
    kWrongCount,       // neither one argument nor two
    kAddress,          // "-r ADDRESS"
    kRange,            // "-r RANGE"
    kAddressAndMore,   // "-r ADDRESS X": the word is shown, no file is made
    kRangeFile,        // "-r RANGE -FILE"
    kFileWithoutDash,  // "-r RANGE NAME"
  };
  Form form = Form::kWrongCount;
  std::string_view first;   // the arguments as given
  std::string_view second;  // "" with one argument
  AddressArgument address;  // kAddress, kAddressAndMore
  RangeArgument range;      // kRange, kRangeFile
  std::string fileName;     // kRangeFile
  // Notes on the address or range, only once it is known to be in the memory.
  ArgumentNotes notes;
};

// Reads the arguments of `line` (argument 1 is "-r") against the module's
// geometry: the identification has run. Prints nothing.
ReadArguments ReadReadArguments(const CommandLine& line);

}  // namespace ombrel::transfer
