// Messages on standard error that go with refused "-r" and "-w" arguments.
#include "transfer/argument_messages.h"

#include <cstdio>
#include <string>

#include "common/run_failure.h"

namespace ombrel::transfer {

int WrongArgumentCount(std::string_view option) {
  const std::string name(option);
  const char* forms = name == "-r" ? "ADDRESS, RANGE, or RANGE -FILE"
                                   : "ADDRESS DATA, RANGE DATA, -FILE, or RANGE -FILE";
  std::fflush(stdout);
  std::fprintf(stderr, "ombrel: %s takes %s (see ombrel -h)\n", name.c_str(), forms);
  return kExitUsage;
}

void NoteMissingNumber(std::string_view argument) {
  std::fflush(stdout);
  std::fprintf(stderr, "ombrel: '%.*s' holds no hexadecimal number\n",
               static_cast<int>(argument.size()), argument.data());
}

}  // namespace ombrel::transfer
