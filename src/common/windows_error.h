// Text of Windows errors for run failures, as SystemErrorText gives for errno.
#pragma once

#include <windows.h>

#include <string>

namespace ombrel {

// "what: the system's text for `error`" (from GetLastError()).
std::string WindowsErrorText(const std::string& what, DWORD error);

}  // namespace ombrel
