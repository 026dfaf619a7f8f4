// The part of FTDI's D2XX library (ftd2xx.dll) that the adapter backend
// calls, declared from FTDI's programmer's guide: its types, its calling
// convention (WINAPI) and the constants used.
#pragma once

#include <windows.h>

namespace ombrel::port::d2xx {

using Handle = void*;  // FT_HANDLE
using Status = ULONG;  // FT_STATUS
inline constexpr Status kOk = 0;
inline constexpr Status kDeviceNotOpened = 3;

// One entry of FT_GetDeviceInfoList: an FT2232H is one entry per channel,
// its serial number ending in the channel's letter.
struct DeviceInfo {
  ULONG flags;  // kFlagOpened: another program holds it, the rest unread
  ULONG type;   // FTDI's chip number; the product id below says the same
  ULONG id;     // vendor << 16 | product
  DWORD locationId;
  char serialNumber[16];
  char description[64];
  Handle handle;
};
inline constexpr ULONG kFlagOpened = 1;

inline constexpr DWORD kOpenBySerialNumber = 1;
inline constexpr DWORD kOpenByLocation = 4;
inline constexpr ULONG kPurgeRx = 1;
inline constexpr ULONG kPurgeTx = 2;

using CreateDeviceInfoList = Status(WINAPI*)(DWORD* count);
using GetDeviceInfoList = Status(WINAPI*)(DeviceInfo* list, DWORD* count);
using OpenEx = Status(WINAPI*)(void* argument, DWORD flags, Handle* handle);
using Close = Status(WINAPI*)(Handle handle);
using SetBitMode = Status(WINAPI*)(Handle handle, UCHAR outputs, UCHAR mode);
using GetBitMode = Status(WINAPI*)(Handle handle, UCHAR* pins);
using SetLatencyTimer = Status(WINAPI*)(Handle handle, UCHAR milliseconds);
using SetUsbParameters = Status(WINAPI*)(Handle handle, ULONG inBytes, ULONG outBytes);
using SetTimeouts = Status(WINAPI*)(Handle handle, ULONG readMilliseconds, ULONG writeMilliseconds);
using SetBaudRate = Status(WINAPI*)(Handle handle, ULONG baud);
using Write = Status(WINAPI*)(Handle handle, void* bytes, DWORD count, DWORD* written);
using Read = Status(WINAPI*)(Handle handle, void* bytes, DWORD count, DWORD* read);
using Purge = Status(WINAPI*)(Handle handle, ULONG mask);
using ReadEe = Status(WINAPI*)(Handle handle, DWORD wordOffset, WORD* value);

// FTDI's name of a status, for messages: "FT_IO_ERROR".
const char* StatusName(Status status);

}  // namespace ombrel::port::d2xx
