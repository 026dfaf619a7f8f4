// Finding and loading a driver library on Windows: by full path from the
// folder of the program, then the system folder, never the current folder
// or PATH, so that a library planted in a work folder never runs.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>

namespace ombrel::port {

// The folder of the running program, without a trailing separator.
std::wstring ProgramFolder();
std::wstring SystemFolder();
bool FileExists(const std::wstring& path);
// Loads the library at `path`, its own imports taken from its folder and
// the system folder; nullptr with GetLastError() set when it cannot.
HMODULE LoadFrom(const std::wstring& path);
// `text` in the system's code page, for messages.
std::string Narrow(const std::wstring& text);
// A file of the zip ("docs\\ombrel.txt") by its full path beside the
// program, for messages read from any folder; as it is where the program's
// folder cannot be found.
std::string BesideProgram(const std::string& relative);

// The function `name` of `library` as the type it is declared with, or nullptr.
template <typename Function>
Function Exported(HMODULE library, const char* name) {
  const FARPROC address = GetProcAddress(library, name);
  Function function = nullptr;
  static_assert(sizeof function == sizeof address);
  std::memcpy(&function, &address, sizeof function);
  return function;
}

}  // namespace ombrel::port
