// FTDI's D2XX library, found and loaded as the port library is, with the
// functions the adapter backend calls resolved by name.
#pragma once

#include <windows.h>

#include <string>

#include "port/windows/d2xx_api.h"

namespace ombrel::port::d2xx {

// Loads ftd2xx.dll from the folder of ombrel.exe, else from the system
// folder, and resolves every function; throws RunFailure saying where the
// library comes from and where it goes when it is missing or lacks one.
class D2xxLibrary {
 public:
  D2xxLibrary();
  ~D2xxLibrary();
  D2xxLibrary(const D2xxLibrary&) = delete;
  D2xxLibrary& operator=(const D2xxLibrary&) = delete;

  const std::string& path() const { return path_; }

  CreateDeviceInfoList createDeviceInfoList = nullptr;
  GetDeviceInfoList getDeviceInfoList = nullptr;
  OpenEx openEx = nullptr;
  Close close = nullptr;
  SetBitMode setBitMode = nullptr;
  GetBitMode getBitMode = nullptr;
  SetLatencyTimer setLatencyTimer = nullptr;
  SetUsbParameters setUsbParameters = nullptr;
  SetTimeouts setTimeouts = nullptr;
  SetBaudRate setBaudRate = nullptr;
  Write write = nullptr;
  Read read = nullptr;
  Purge purge = nullptr;
  ReadEe readEe = nullptr;

 private:
  void Load();
  void Resolve();

  HMODULE library_ = nullptr;
  std::string path_;
};

}  // namespace ombrel::port::d2xx
