// The arguments of "-c" read once.
#include "transfer/clear_arguments.h"

#include "transfer/argument_messages.h"

namespace ombrel::transfer {

ClearArguments ReadClearForm(const CommandLine& line) {
  ClearArguments read;
  if (line.count <= 2) return read;
  if (line.count > 3) {
    read.form = ClearArguments::Form::kTooMany;
    read.refusal = "it was given more than one argument";
    return read;
  }
  read.form = ClearArguments::Form::kRange;
  read.first = line.arguments[2];
  if (!ContainsDash(read.first)) {
    read.refusal = "'";
    read.refusal.append(read.first).append("' is not a range");
  }
  return read;
}

ClearArguments ReadClearArguments(const CommandLine& line) {
  ClearArguments read = ReadClearForm(line);
  if (read.form != ClearArguments::Form::kRange) return read;
  read.range = ReadRangeNoted(read.first, read.notes);
  return read;
}

}  // namespace ombrel::transfer
