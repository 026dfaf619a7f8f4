// The console control handler of the Windows build, for tests that call it.
#pragma once

#include <windows.h>

namespace ombrel {

// Notes Ctrl-C and Ctrl-Break as SIGINT, the closing console as SIGTERM.
BOOL WINAPI NoteConsoleEvent(DWORD event);

}  // namespace ombrel
