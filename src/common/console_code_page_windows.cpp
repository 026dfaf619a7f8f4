// The code page of console output: the programs' text is UTF-8.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "common/console_code_page.h"

namespace ombrel {
namespace {

// The console outlives the process, so its code page is given back.
UINT originalCodePage = 0;

void RestoreCodePage() {
  SetConsoleOutputCP(originalCodePage);
}

// The programs' manifest asks for UTF-8, which Windows gives from Windows
// 10 version 1903; an older one (or a manifest taken off) leaves them the
// system's code page, where names outside it cannot be reached: said once,
// at the start.
void WarnOfAnotherCodePage() {
  const UINT page = GetACP();
  if (page == CP_UTF8) return;
  std::fprintf(stderr,
               "ombrel: Windows gives this program code page %u, not UTF-8 (that needs Windows "
               "10 version 1903 or later), so file names and arguments outside code page %u "
               "are not read as they are: keep them to that code page, or run on a newer "
               "Windows\n",
               page, page);
}

}  // namespace

void UseUtf8Console() {
  WarnOfAnotherCodePage();
  const UINT current = GetConsoleOutputCP();
  if (current == 0 || current == CP_UTF8) return;  // no console, or already UTF-8
  if (!SetConsoleOutputCP(CP_UTF8)) return;
  originalCodePage = current;
  std::atexit(RestoreCodePage);
}

}  // namespace ombrel
