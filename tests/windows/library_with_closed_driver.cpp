// A port-I/O library whose kernel driver is not open, as before its first
// run with administrator rights. Any port access ends the process with
// status 99, so a test sees that nothing was sent.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kAccessedStatus = 99;

[[noreturn]] void Accessed() {
  std::fprintf(stderr, "the port was accessed\n");
  std::exit(kAccessedStatus);
}

}  // namespace

extern "C" __declspec(dllexport) UCHAR WINAPI DlPortReadPortUchar(ULONG) {
  Accessed();
}

extern "C" __declspec(dllexport) void WINAPI DlPortWritePortUchar(ULONG, UCHAR) {
  Accessed();
}

extern "C" __declspec(dllexport) BOOL WINAPI IsInpOutDriverOpen() {
  return FALSE;
}
