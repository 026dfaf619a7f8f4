// Runs on one port take turns on Windows: a named mutex per base.
#include "port/windows/port_turn.h"

#include <cerrno>
#include <cstdio>

#include "common/run_failure.h"
#include "common/turn_wait.h"
#include "common/windows_error.h"

namespace ombrel::port {
namespace {

std::string BaseKey(uint32_t base) {
  char key[24];
  std::snprintf(key, sizeof key, "port-0x%x", base);
  return key;
}

HANDLE CreatePortMutex(const std::string& key) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, ("Global\\ombrel-" + key).c_str());
  if (mutex != nullptr || GetLastError() != ERROR_ACCESS_DENIED) return mutex;
  // A session that may not name objects for all sessions keeps its own.
  return CreateMutexA(nullptr, FALSE, ("Local\\ombrel-" + key).c_str());
}

}  // namespace

PortTurn::PortTurn(uint32_t base, const std::string& portName)
    : PortTurn(BaseKey(base), portName) {}

PortTurn::PortTurn(const std::string& key, const std::string& portName)
    : mutex_(CreatePortMutex(key)) {
  if (mutex_ == nullptr) {
    throw RunFailure(WindowsErrorText("cannot take turns on " + portName, GetLastError()));
  }
  DWORD failure = 0;
  const int result = WaitForTurn(
      [this, &failure] {
        switch (WaitForSingleObject(mutex_, 0)) {
          case WAIT_OBJECT_0:
          case WAIT_ABANDONED:
            return 0;
          case WAIT_TIMEOUT:
            return EINTR;
          default:
            failure = GetLastError();
            return EIO;
        }
      },
      portName);
  if (result != 0) {
    CloseHandle(mutex_);
    throw RunFailure(WindowsErrorText("cannot take turns on " + portName, failure));
  }
}

PortTurn::~PortTurn() {
  ReleaseMutex(mutex_);
  CloseHandle(mutex_);
}

}  // namespace ombrel::port
