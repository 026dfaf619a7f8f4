// The arguments of "-w" read once: the form they take, their numbers and
// file name, and the notes on what was read in part or could be meant otherwise.
#pragma once

#include <string>
#include <string_view>

#include "transfer/argument_notes.h"
#include "transfer/command_line.h"
#include "transfer/range_arguments.h"

namespace ombrel::transfer {

struct WriteArguments {
  enum class Form {
    kWrongCount,   // neither one argument nor two
    kNoData,       // "-w 80": one argument that is no file argument
    kWholeMemory,  // "-w -FILE"
    kWord,         // "-w ADDRESS DATA"
    kFill,         // "-w RANGE DATA"
    kRangeFile,    // "-w RANGE -FILE"
  };
  Form form = Form::kWrongCount;
  std::string_view first;   // the arguments as given
  std::string_view second;  // "" with one argument
  AddressArgument address;  // kWord
  RangeArgument range;      // kFill, kRangeFile
  DataValueArgument value;  // kWord, kFill
  std::string fileName;     // kWholeMemory, kRangeFile
  // Notes on the arguments the form takes, in the order they were given;
  // only once the address or the range is known to be in the memory.
  ArgumentNotes notes;
};

// Reads the arguments of `line` (argument 1 is "-w") against the module's
// geometry: the identification has run. Prints nothing.
WriteArguments ReadWriteArguments(const CommandLine& line);

}  // namespace ombrel::transfer
