// The arguments of "-c" read once: the form they take, why they cannot be
// taken, the range and the notes on what was read in part or could be meant
// otherwise.
#pragma once

#include <string>
#include <string_view>

#include "transfer/argument_notes.h"
#include "transfer/command_line.h"
#include "transfer/range_arguments.h"

namespace ombrel::transfer {

struct ClearArguments {
  enum class Form {
    kWholeMemory,  // "-c"
    kRange,        // "-c RANGE", or one argument that is no range (refused)
    kTooMany,      // more than one argument (refused)
  };
  Form form = Form::kWholeMemory;
  // Why the arguments cannot be taken; "" when they can.
  std::string refusal;
  std::string_view first;  // the argument as given, "" without one
  RangeArgument range;     // kRange, once read against the memory
  // Notes on the range, only once it is known to be in the memory.
  ArgumentNotes notes;
};

// The form and the refusal alone, which need no module: for the check
// before the port is touched.
ClearArguments ReadClearForm(const CommandLine& line);

// The form, then the range against the module's geometry: the
// identification has run. Prints nothing.
ClearArguments ReadClearArguments(const CommandLine& line);

}  // namespace ombrel::transfer
