// The Windows port backend: a DlPortIO-compatible library loaded at run time.
#include "port/windows/port_library.h"

#include <cstdio>
#include <cwchar>
#include <vector>

#include "common/run_failure.h"
#include "common/windows_error.h"
#include "port/windows/library_search.h"

namespace ombrel::port {
namespace {

// The names looked for, in order: the common 64-bit library first.
constexpr const wchar_t* kPortLibraryNames[] = {L"inpoutx64.dll", L"dlportio.dll"};

std::string LoadFailure(const std::string& path, DWORD error) {
  if (error == ERROR_BAD_EXE_FORMAT) {
    return "cannot load " + path +
           ": it is not a 64-bit library (ombrel.exe needs the 64-bit inpoutx64.dll)";
  }
  return WindowsErrorText("cannot load " + path, error);
}

// A library in the current folder is never loaded (anyone may have put it
// in a work folder), but the user who put it there is told so.
std::string WhatToDo(const std::wstring& programFolder, const std::wstring& systemFolder) {
  std::vector<wchar_t> current(MAX_PATH);
  const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(current.size()), current.data());
  if (length > 0 && length < current.size()) {
    std::wstring folder(current.data(), length);
    if (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    const bool elsewhere = _wcsicmp(folder.c_str(), programFolder.c_str()) != 0 &&
                           _wcsicmp(folder.c_str(), systemFolder.c_str()) != 0;
    for (const wchar_t* name : kPortLibraryNames) {
      const std::wstring separator = folder.back() == L'\\' ? L"" : L"\\";
      if (!elsewhere || !FileExists(folder + separator + name)) continue;
      return "the " + Narrow(name) + " in the current folder, " + Narrow(folder) +
             ", is never loaded from there, as a library in a work folder could be anyone's: "
             "move it beside ombrel.exe";
    }
  }
  return "put the 64-bit inpoutx64.dll beside ombrel.exe (InpOutx64, from "
         "https://www.highrez.co.uk/downloads/inpout32/)";
}

}  // namespace

PortLibraryPort::PortLibraryPort(uint32_t base) : base_(base) {
  Load();
  try {
    Resolve();
    turn_ = std::make_unique<PortTurn>(base_, Describe());
  } catch (...) {
    FreeLibrary(library_);
    throw;
  }
}

PortLibraryPort::~PortLibraryPort() {
  turn_.reset();
  FreeLibrary(library_);
}

std::string PortLibraryPort::Describe() const {
  char text[32];
  std::snprintf(text, sizeof text, "0x%x (", base_);
  return text + libraryPath_ + ")";
}

void PortLibraryPort::Load() {
  const std::wstring folders[] = {ProgramFolder(), SystemFolder()};
  for (const wchar_t* name : kPortLibraryNames) {
    for (const std::wstring& folder : folders) {
      const std::wstring path = folder + L"\\" + name;
      if (!FileExists(path)) continue;
      libraryPath_ = Narrow(path);
      library_ = LoadFrom(path);
      if (library_ == nullptr) throw RunFailure(LoadFailure(libraryPath_, GetLastError()));
      return;
    }
  }
  throw RunFailure("no port library found: looked for inpoutx64.dll and dlportio.dll in " +
                   Narrow(folders[0]) + " (the folder of ombrel.exe) and " + Narrow(folders[1]) +
                   "; " + WhatToDo(folders[0], folders[1]) +
                   "; an FTDI USB adapter (FT232H, FT2232H or FT232R) wired to the board's "
                   "connector can stand in for a parallel port: --port=ftdi (see " +
                   Narrow(folders[0]) + "\\docs\\ombrel.txt)");
}

void PortLibraryPort::Resolve() {
  read_ = Exported<ReadFunction>(library_, "DlPortReadPortUchar");
  write_ = Exported<WriteFunction>(library_, "DlPortWritePortUchar");
  if (read_ == nullptr || write_ == nullptr) {
    std::string missing = read_ == nullptr ? "DlPortReadPortUchar" : "";
    if (write_ == nullptr)
      missing += missing.empty() ? "DlPortWritePortUchar" : " and DlPortWritePortUchar";
    throw RunFailure(libraryPath_ + " does not export " + missing +
                     ", so it is not a port library ombrel can use; put the 64-bit "
                     "inpoutx64.dll there instead");
  }
  // inpoutx64.dll opens its kernel driver when it is loaded; the driver is
  // installed by the first run with administrator rights.
  const auto driverOpen = Exported<DriverOpenFunction>(library_, "IsInpOutDriverOpen");
  if (driverOpen != nullptr && !driverOpen()) {
    // An administrator's prompt starts in the system folder, where a bare
    // "ombrel" is not found: the full path runs from there.
    throw RunFailure("the port driver of " + libraryPath_ +
                     " is not open; it is installed by running ombrel once as administrator "
                     "(right-click the Command Prompt, Run as administrator, then run \"" +
                     Narrow(ProgramFolder()) + "\\ombrel.exe\" -o)");
  }
}

}  // namespace ombrel::port
