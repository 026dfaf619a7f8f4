// The progress line on a terminal: carriage return and erase to the end of the line.
#include <unistd.h>

#include "common/progress_console.h"

namespace ombrel {

bool ErrorStreamIsConsole() {
  return isatty(STDERR_FILENO) == 1;
}

void EraseConsoleLine(std::FILE* stream, int /*length*/) {
  std::fputs("\r\033[K", stream);
}

}  // namespace ombrel
