// Finding and loading a driver library on Windows.
#include "port/windows/library_search.h"

#include <vector>

#include "common/run_failure.h"
#include "common/windows_error.h"

namespace ombrel::port {
namespace {

// The library's own imports come from its folder and the system folder too.
constexpr DWORD kSearchFlags = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;

}  // namespace

bool FileExists(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Systems without the search flags (Windows 7 before its 2011 update) take
// the full path alone.
HMODULE LoadFrom(const std::wstring& path) {
  HMODULE library = LoadLibraryExW(path.c_str(), nullptr, kSearchFlags);
  if (library == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) {
    library = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  return library;
}

std::wstring ProgramFolder() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) throw RunFailure(WindowsErrorText("cannot find ombrel.exe", GetLastError()));
    if (length < path.size()) {
      std::wstring program(path.data(), length);
      return program.substr(0, program.find_last_of(L"\\/"));
    }
    path.resize(path.size() * 2);
  }
}

std::string BesideProgram(const std::string& relative) {
  try {
    return Narrow(ProgramFolder()) + "\\" + relative;
  } catch (...) {
    return relative;
  }
}

std::wstring SystemFolder() {
  std::vector<wchar_t> path(MAX_PATH);
  const UINT length = GetSystemDirectoryW(path.data(), static_cast<UINT>(path.size()));
  if (length == 0 || length >= path.size()) {
    throw RunFailure(WindowsErrorText("cannot find the system folder", GetLastError()));
  }
  return std::wstring(path.data(), length);
}

std::string Narrow(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size,
                      nullptr, nullptr);
  return narrow;
}

}  // namespace ombrel::port
