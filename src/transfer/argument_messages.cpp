// Messages on standard error that go with refused "-r" and "-w" arguments.
#include "transfer/argument_messages.h"

#include <string>

#include "common/notice.h"
#include "common/run_failure.h"

namespace ombrel::transfer {

int WrongArgumentCount(std::string_view option) {
  const std::string name(option);
  const char* forms = name == "-r" ? "ADDRESS, RANGE, or RANGE -FILE"
                                   : "ADDRESS DATA, RANGE DATA, -FILE, or RANGE -FILE";
  Notice(name + " takes " + forms + " (see ombrel -h)");
  return kExitUsage;
}

void NoteMissingNumber(std::string_view argument) {
  Notice("'" + std::string(argument) + "' holds no hexadecimal number");
}

}  // namespace ombrel::transfer
