// Messages on standard error that go with refused arguments and files of the memory commands.
#include "transfer/argument_messages.h"

#include <string>

#include "common/notice.h"
#include "common/run_failure.h"

namespace ombrel::transfer {

int WrongArgumentCount(std::string_view option) {
  const std::string name(option);
  const char* forms = name == "-r"   ? "ADDRESS, RANGE, or RANGE -FILE"
                      : name == "-m" ? "-FILE or RANGE -FILE"
                                     : "ADDRESS DATA, RANGE DATA, -FILE, or RANGE -FILE";
  Notice(name + " takes " + forms + " (see ombrel -h)");
  return kExitUsage;
}

void NoteMissingNumber(std::string_view argument) {
  Notice("'" + std::string(argument) + "' holds no hexadecimal number");
}

void NoteOpenFailure(const std::string& fileName, int error) {
  if (fileName.empty()) {
    Notice("a file argument of '-' alone names no file");
    return;
  }
  Notice(SystemErrorText("cannot open " + fileName, error));
}

void NoteFileArgumentWithoutDash(std::string_view argument) {
  const std::string text(argument);
  Notice("'" + text + "' is not a file argument: file names start with -, as in -" + text);
}

}  // namespace ombrel::transfer
