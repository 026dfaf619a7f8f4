// A library named like the port-I/O library that lacks its two functions,
// as a wrong download or another vendor's library would.
#include <windows.h>

extern "C" __declspec(dllexport) short WINAPI Inp32(short) {
  return 0;
}

extern "C" __declspec(dllexport) void WINAPI Out32(short, short) {}
