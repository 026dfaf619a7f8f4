// Runs on one port take turns on Windows: a named mutex per base.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace ombrel::port {

// Holds the mutex "ombrel-port-0x378" of the base, in the namespace of all
// sessions where the system allows it, from construction to destruction. A
// run that finds it held waits for it with the notice of WaitForTurn,
// naming `portName`; a run that ended without releasing it leaves it to the
// next. Throws RunFailure.
class PortTurn {
 public:
  PortTurn(uint32_t base, const std::string& portName);
  // The same for any other thing runs take turns on: the mutex is
  // "ombrel-KEY", and KEY is "port-0x378" for a base.
  PortTurn(const std::string& key, const std::string& portName);
  ~PortTurn();
  PortTurn(const PortTurn&) = delete;
  PortTurn& operator=(const PortTurn&) = delete;

 private:
  HANDLE mutex_ = nullptr;
};

}  // namespace ombrel::port
