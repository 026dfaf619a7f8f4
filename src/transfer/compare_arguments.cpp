// The arguments of "-m" read once.
#include "transfer/compare_arguments.h"

#include "transfer/argument_messages.h"

namespace ombrel::transfer {
namespace {

using Form = CompareArguments::Form;

// The form, by the count, the first character and the dashes, as the
// compare has always told them.
Form FormOf(const CommandLine& line) {
  if (line.count != 3 && line.count != 4) return Form::kWrongCount;
  const std::string_view a = line.arguments[2];
  if (line.count == 3) return !a.empty() && a[0] == '-' ? Form::kWholeMemory : Form::kNoFile;
  if (!ContainsDash(a)) return Form::kAddressAndMore;
  return ContainsDash(line.arguments[3]) ? Form::kRangeFile : Form::kFileWithoutDash;
}

}  // namespace

CompareArguments ReadCompareArguments(const CommandLine& line) {
  CompareArguments read;
  read.form = FormOf(line);
  if (read.form == Form::kWrongCount) return read;
  read.first = line.arguments[2];
  if (line.count == 4) read.second = line.arguments[3];
  if (read.form == Form::kWholeMemory) read.fileName = FileNameOf(read.first);
  if (read.form != Form::kRangeFile) return read;
  // The file is opened before the range is judged, as the write does; the
  // range's notes follow the open.
  read.fileName = FileNameOf(read.second);
  read.range = ReadRangeNoted(read.first, read.notes);
  return read;
}

}  // namespace ombrel::transfer
