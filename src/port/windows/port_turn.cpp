// Runs on one port take turns on Windows: a named mutex per base.
#include "port/windows/port_turn.h"

#include <cerrno>
#include <cstdio>

#include "common/run_failure.h"
#include "common/turn_wait.h"
#include "common/windows_error.h"

namespace ombrel::port {
namespace {

HANDLE CreatePortMutex(uint32_t base) {
  char name[48];
  std::snprintf(name, sizeof name, "Global\\ombrel-port-0x%x", base);
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
  if (mutex != nullptr || GetLastError() != ERROR_ACCESS_DENIED) return mutex;
  // A session that may not name objects for all sessions keeps its own.
  std::snprintf(name, sizeof name, "Local\\ombrel-port-0x%x", base);
  return CreateMutexA(nullptr, FALSE, name);
}

}  // namespace

PortTurn::PortTurn(uint32_t base, const std::string& portName) : mutex_(CreatePortMutex(base)) {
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
