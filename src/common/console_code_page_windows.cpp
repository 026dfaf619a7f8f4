// The code page of console output: the programs' text is UTF-8.
#include <windows.h>

#include <cstdlib>

#include "common/console_code_page.h"

namespace ombrel {
namespace {

// The console outlives the process, so its code page is given back.
UINT originalCodePage = 0;

void RestoreCodePage() {
  SetConsoleOutputCP(originalCodePage);
}

}  // namespace

void UseUtf8Console() {
  const UINT current = GetConsoleOutputCP();
  if (current == 0 || current == CP_UTF8) return;  // no console, or already UTF-8
  if (!SetConsoleOutputCP(CP_UTF8)) return;
  originalCodePage = current;
  std::atexit(RestoreCodePage);
}

}  // namespace ombrel
