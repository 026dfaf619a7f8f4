// The arguments of "-r" read once.
#include "transfer/read_arguments.h"

#include "transfer/argument_messages.h"

namespace ombrel::transfer {
namespace {

using Form = ReadArguments::Form;

// The form, by the count and the dashes, as the read has always told them.
Form FormOf(const CommandLine& line) {
  if (line.count != 3 && line.count != 4) return Form::kWrongCount;
  const bool range = ContainsDash(line.arguments[2]);
  if (line.count == 3) return range ? Form::kRange : Form::kAddress;
  if (!range) return Form::kAddressAndMore;
  return ContainsDash(line.arguments[3]) ? Form::kRangeFile : Form::kFileWithoutDash;
}

}  // namespace

ReadArguments ReadReadArguments(const CommandLine& line) {
  ReadArguments read;
  read.form = FormOf(line);
  if (read.form == Form::kWrongCount) return read;
  read.first = line.arguments[2];
  if (line.count == 4) read.second = line.arguments[3];
  switch (read.form) {
    case Form::kAddress:
    case Form::kAddressAndMore:
      read.address = ReadAddressNoted(read.first, read.notes);
      break;
    case Form::kRangeFile:
      read.fileName = FileNameOf(read.second);
      read.range = ReadRangeNoted(read.first, read.notes);
      break;
    case Form::kRange:
      read.range = ReadRangeNoted(read.first, read.notes);
      break;
    case Form::kFileWithoutDash:
    case Form::kWrongCount:
      break;
  }
  return read;
}

}  // namespace ombrel::transfer
