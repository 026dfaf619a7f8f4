// The arguments of "-w" read once.
#include "transfer/write_arguments.h"

#include "transfer/argument_messages.h"

namespace ombrel::transfer {
namespace {

using Form = WriteArguments::Form;

// The form, by the tests on the arguments' first character and
// their dashes, which the commands have always used.
Form FormOf(const CommandLine& line) {
  if (line.count != 3 && line.count != 4) return Form::kWrongCount;
  const std::string_view a = line.arguments[2];
  if (line.count == 3) return !a.empty() && a[0] == '-' ? Form::kWholeMemory : Form::kNoData;
  if (!ContainsDash(a)) return Form::kWord;
  return ContainsDash(line.arguments[3]) ? Form::kRangeFile : Form::kFill;
}

void ReadWord(WriteArguments& read) {
  read.address = ReadAddressNoted(read.first, read.notes);
  if (!IsValidAddress(read.address.address)) return;
  read.value = ReadDataValue(read.second);
  NoteDataValueRead(read.second, read.value, read.address.address, read.notes);
  NoteDataValueNamingFile(read.second, read.value, read.address.address, read.notes);
}

void ReadFill(WriteArguments& read) {
  read.range = ReadRangeNoted(read.first, read.notes);
  if (!IsValidRange(read.range)) return;
  read.value = ReadDataValue(read.second);
  NoteDataValueRead(read.second, read.value, -1, read.notes);
}

}  // namespace

WriteArguments ReadWriteArguments(const CommandLine& line) {
  WriteArguments read;
  read.form = FormOf(line);
  if (read.form == Form::kWrongCount) return read;
  read.first = line.arguments[2];
  if (line.count == 4) read.second = line.arguments[3];
  switch (read.form) {
    case Form::kWholeMemory:
      read.fileName = FileNameOf(read.first);
      break;
    case Form::kWord:
      ReadWord(read);
      break;
    case Form::kFill:
      ReadFill(read);
      break;
    case Form::kRangeFile:
      // The file is opened before the range is read, as the write has
      // always done; the range's notes follow the open.
      read.fileName = FileNameOf(read.second);
      read.range = ReadRangeNoted(read.first, read.notes);
      break;
    case Form::kNoData:
    case Form::kWrongCount:
      break;
  }
  return read;
}

}  // namespace ombrel::transfer
