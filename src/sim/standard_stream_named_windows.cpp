// A log file named as the file standard output or error already goes to:
// the names the docs give (/dev/stdout, /dev/fd/2), which Windows does not
// know, or the very file a redirection opened.
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "sim/standard_stream_named.h"

namespace ombrel::sim {
namespace {

bool SameFile(HANDLE one, HANDLE other) {
  BY_HANDLE_FILE_INFORMATION first{}, second{};
  return GetFileInformationByHandle(one, &first) && GetFileInformationByHandle(other, &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

// The disk file `path` names is the one behind standard stream `fd`.
bool IsFileOf(const std::string& path, int fd) {
  const auto standard = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (standard == INVALID_HANDLE_VALUE || GetFileType(standard) != FILE_TYPE_DISK) return false;
  const HANDLE named =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  const bool same = SameFile(named, standard);
  CloseHandle(named);
  return same;
}

}  // namespace

std::FILE* StandardStreamNamed(const std::string& path) {
  if (path == "/dev/stdout" || path == "/dev/fd/1") return stdout;
  if (path == "/dev/stderr" || path == "/dev/fd/2") return stderr;
  if (IsFileOf(path, 1)) return stdout;
  if (IsFileOf(path, 2)) return stderr;
  return nullptr;
}

}  // namespace ombrel::sim
