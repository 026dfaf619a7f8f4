// Standard output of the link, diagnosis and transfer layers, in one place.
#include "common/console.h"

#include <cstdarg>
#include <cstdio>

namespace ombrel {
namespace {

constinit thread_local bool silenced = false;

}  // namespace

void Print(const char* format, ...) {
  if (silenced) return;
  va_list arguments;
  va_start(arguments, format);
  std::vprintf(format, arguments);
  va_end(arguments);
}

void PrintText(const char* text) {
  if (!silenced) std::fputs(text, stdout);
}

void FlushPrinted() {
  if (!silenced) std::fflush(stdout);
}

bool SilenceConsole(bool silent) {
  const bool before = silenced;
  silenced = silent;
  return before;
}

bool ConsoleSilenced() {
  return silenced;
}

}  // namespace ombrel
