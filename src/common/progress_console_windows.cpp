// The progress line in a Windows console, which needs no escape sequences.
#include <windows.h>

#include "common/progress_console.h"

namespace ombrel {

// GetConsoleMode succeeds for a console alone; _isatty would also take the
// NUL device for one.
bool ErrorStreamIsConsole() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

// Consoles before Windows 10 do not know "\033[K"; spaces over the old text
// work in every one.
void EraseConsoleLine(std::FILE* stream, int length) {
  if (length <= 0) {
    std::fputc('\r', stream);
    return;
  }
  std::fprintf(stream, "\r%*s\r", length, "");
}

}  // namespace ombrel
