// The Windows port backend: a DlPortIO-compatible library loaded at run time.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "port/port_backend.h"
#include "port/windows/port_turn.h"

namespace ombrel::port {

// Reaches the port through DlPortReadPortUchar and DlPortWritePortUchar of
// the first library found in the folder of the program or in the system
// folder, never in the current folder or on PATH: a library planted in a
// work folder must not run. The constructor throws RunFailure, before any
// access, when none is found, when it cannot be loaded, when it lacks the
// two functions or when its driver is not open. Then it waits for its turn
// on the port, as runs on one port take turns.
class PortLibraryPort : public PortBackend {
 public:
  explicit PortLibraryPort(uint32_t base);
  ~PortLibraryPort() override;
  PortLibraryPort(const PortLibraryPort&) = delete;
  PortLibraryPort& operator=(const PortLibraryPort&) = delete;

  uint8_t ReadData() override { return read_(base_); }
  void WriteData(uint8_t value) override { write_(base_, value); }
  uint8_t ReadStatus() override { return read_(base_ + 1); }
  uint32_t Base() const override { return base_; }
  std::string Describe() const override;

 private:
  // The port as a 32-bit unsigned integer, the value as a byte; the
  // libraries that take a 16-bit port read the same register, since x64
  // passes both in the low bits of one register.
  using ReadFunction = UCHAR(WINAPI*)(ULONG port);
  using WriteFunction = void(WINAPI*)(ULONG port, UCHAR value);
  using DriverOpenFunction = BOOL(WINAPI*)();

  void Load();
  void Resolve();

  uint32_t base_;
  HMODULE library_ = nullptr;
  std::string libraryPath_;
  ReadFunction read_ = nullptr;
  WriteFunction write_ = nullptr;
  std::unique_ptr<PortTurn> turn_;
};

}  // namespace ombrel::port
