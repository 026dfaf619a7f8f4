// A library named like FTDI's D2XX library that lacks most of the functions
// ombrel.exe calls, as an old or a wrong one would.
#include <windows.h>

extern "C" __declspec(dllexport) ULONG WINAPI FT_Open(int, void**) {
  return 2;
}

extern "C" __declspec(dllexport) ULONG WINAPI FT_Close(void*) {
  return 0;
}

extern "C" __declspec(dllexport) ULONG WINAPI FT_Write(void*, void*, DWORD, DWORD*) {
  return 4;
}

extern "C" __declspec(dllexport) ULONG WINAPI FT_Read(void*, void*, DWORD, DWORD*) {
  return 4;
}
