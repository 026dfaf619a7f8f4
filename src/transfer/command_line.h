// A command's arguments as the front end hands them on.
#pragma once

namespace ombrel::transfer {

struct CommandLine {
  int count = 0;               // the program name, the command and its arguments
  char** arguments = nullptr;  // as main's argv: a null pointer after the last
  bool strict = false;         // --strict: a doubtful reading is refused, not noted
};

}  // namespace ombrel::transfer
