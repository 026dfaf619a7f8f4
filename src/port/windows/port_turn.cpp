// Runs on one port take turns on Windows: a named mutex per base.
#include "port/windows/port_turn.h"

#include <sddl.h>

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

// Enough to wait for the mutex and to release it, which is all a run asks:
// a mutex another user's run made is opened, not refused.
constexpr DWORD kTurnAccess = SYNCHRONIZE | MUTEX_MODIFY_STATE;

// Every user may take turns on the mutex (wait for it and release it), and
// no one but its creator may change who may: a mutex with no list of its
// own would let any user refuse it to everyone else.
class TurnSecurity {
 public:
  TurnSecurity() {
    if (ConvertStringSecurityDescriptorToSecurityDescriptorA(
            "D:(A;;0x00100001;;;WD)", SDDL_REVISION_1, &descriptor_, nullptr)) {
      attributes_.lpSecurityDescriptor = descriptor_;
    }
  }
  ~TurnSecurity() { LocalFree(descriptor_); }
  TurnSecurity(const TurnSecurity&) = delete;
  TurnSecurity& operator=(const TurnSecurity&) = delete;
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

// The mutex of all sessions; a session's own only where none of all
// sessions exists and this one may not make it (a user without the right
// to create global objects). A name of all sessions that refuses us, or is
// no mutex, is a failure, never a reason to take turns elsewhere.
HANDLE CreatePortMutex(const std::string& key) {
  TurnSecurity security;
  const std::string global = "Global\\ombrel-" + key;
  HANDLE mutex = CreateMutexExA(security.attributes(), global.c_str(), 0, kTurnAccess);
  if (mutex != nullptr || GetLastError() != ERROR_ACCESS_DENIED) return mutex;
  mutex = OpenMutexA(kTurnAccess, FALSE, global.c_str());
  if (mutex != nullptr || GetLastError() != ERROR_FILE_NOT_FOUND) {
    if (mutex == nullptr) SetLastError(ERROR_ACCESS_DENIED);
    return mutex;
  }
  return CreateMutexExA(security.attributes(), ("Local\\ombrel-" + key).c_str(), 0, kTurnAccess);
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
