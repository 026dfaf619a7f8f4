// FTDI's D2XX library, found and loaded as the port library is.
#include "port/windows/d2xx_library.h"

#include <array>

#include "common/run_failure.h"
#include "common/windows_error.h"
#include "port/windows/library_search.h"

namespace ombrel::port::d2xx {
namespace {

constexpr const wchar_t* kLibraryName = L"ftd2xx.dll";
constexpr const char* kWhereFrom =
    "it comes with FTDI's D2XX driver package (https://ftdichip.com/drivers/d2xx-drivers/), "
    "which installs it in "
    "the system folder; or put the 64-bit ftd2xx64.dll of the package's zip beside ombrel.exe, "
    "renamed ftd2xx.dll";

template <typename Function>
void ResolveInto(HMODULE library, const char* name, Function& function, std::string& missing) {
  function = Exported<Function>(library, name);
  if (function != nullptr) return;
  missing += missing.empty() ? name : std::string(", ") + name;
}

}  // namespace

const char* StatusName(Status status) {
  constexpr std::array<const char*, 20> kNames{
      "FT_OK",
      "FT_INVALID_HANDLE",
      "FT_DEVICE_NOT_FOUND",
      "FT_DEVICE_NOT_OPENED",
      "FT_IO_ERROR",
      "FT_INSUFFICIENT_RESOURCES",
      "FT_INVALID_PARAMETER",
      "FT_INVALID_BAUD_RATE",
      "FT_DEVICE_NOT_OPENED_FOR_ERASE",
      "FT_DEVICE_NOT_OPENED_FOR_WRITE",
      "FT_FAILED_TO_WRITE_DEVICE",
      "FT_EEPROM_READ_FAILED",
      "FT_EEPROM_WRITE_FAILED",
      "FT_EEPROM_ERASE_FAILED",
      "FT_EEPROM_NOT_PRESENT",
      "FT_EEPROM_NOT_PROGRAMMED",
      "FT_INVALID_ARGS",
      "FT_NOT_SUPPORTED",
      "FT_OTHER_ERROR",
      "FT_DEVICE_LIST_NOT_READY",
  };
  return status < kNames.size() ? kNames[status] : "an unknown FT_STATUS";
}

D2xxLibrary::D2xxLibrary() {
  Load();
  try {
    Resolve();
  } catch (...) {
    FreeLibrary(library_);
    throw;
  }
}

D2xxLibrary::~D2xxLibrary() {
  FreeLibrary(library_);
}

void D2xxLibrary::Load() {
  const std::wstring folders[] = {ProgramFolder(), SystemFolder()};
  for (const std::wstring& folder : folders) {
    const std::wstring path = folder + L"\\" + kLibraryName;
    if (!FileExists(path)) continue;
    path_ = Narrow(path);
    library_ = LoadFrom(path);
    if (library_ != nullptr) return;
    const DWORD error = GetLastError();
    if (error == ERROR_BAD_EXE_FORMAT) {
      throw RunFailure("cannot load " + path_ +
                       ": it is not a 64-bit library (ombrel.exe needs the 64-bit ftd2xx.dll; " +
                       kWhereFrom + ")");
    }
    throw RunFailure(WindowsErrorText("cannot load " + path_, error));
  }
  throw RunFailure("FTDI adapters need FTDI's D2XX library: looked for ftd2xx.dll in " +
                   Narrow(folders[0]) + " (the folder of ombrel.exe) and " + Narrow(folders[1]) +
                   "; " + kWhereFrom);
}

void D2xxLibrary::Resolve() {
  std::string missing;
  ResolveInto(library_, "FT_CreateDeviceInfoList", createDeviceInfoList, missing);
  ResolveInto(library_, "FT_GetDeviceInfoList", getDeviceInfoList, missing);
  ResolveInto(library_, "FT_OpenEx", openEx, missing);
  ResolveInto(library_, "FT_Close", close, missing);
  ResolveInto(library_, "FT_SetBitMode", setBitMode, missing);
  ResolveInto(library_, "FT_GetBitMode", getBitMode, missing);
  ResolveInto(library_, "FT_SetLatencyTimer", setLatencyTimer, missing);
  ResolveInto(library_, "FT_SetUSBParameters", setUsbParameters, missing);
  ResolveInto(library_, "FT_SetTimeouts", setTimeouts, missing);
  ResolveInto(library_, "FT_SetBaudRate", setBaudRate, missing);
  ResolveInto(library_, "FT_Write", write, missing);
  ResolveInto(library_, "FT_Read", read, missing);
  ResolveInto(library_, "FT_Purge", purge, missing);
  ResolveInto(library_, "FT_ReadEE", readEe, missing);
  if (missing.empty()) return;
  throw RunFailure(path_ + " does not export " + missing + ", so it is not FTDI's D2XX library; " +
                   kWhereFrom);
}

}  // namespace ombrel::port::d2xx
