// The simulated board's SRAM on Windows: a mapped image file under a lock.
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/run_failure.h"
#include "common/turn_wait.h"
#include "common/windows_error.h"
#include "sim/sim_config.h"
#include "sim/sram_store.h"

namespace ombrel::sim {
namespace {

// The lock covers one byte far beyond the image, so that other programs can
// still read the image while a run holds it (Windows locks are mandatory).
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

// Another run on the same board holds the lock until it ends.
void WaitForLock(HANDLE file, const std::string& path) {
  DWORD failure = 0;
  const int result = WaitForTurn(
      [file, &failure] {
        OVERLAPPED where{};
        where.OffsetHigh = kLockOffsetHigh;
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                       &where)) {
          return 0;
        }
        failure = GetLastError();
        return failure == ERROR_LOCK_VIOLATION || failure == ERROR_IO_PENDING ? EINTR : EIO;
      },
      "the simulated board");
  if (result != 0) throw RunFailure(WindowsErrorText("cannot lock " + path, failure));
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

SramStore::SramStore(const std::string& path, uint64_t wordCount)
    : size_(static_cast<size_t>(wordCount)) {
  if (path == kSramNone) {
    map_ = VirtualAlloc(nullptr, size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (map_ == nullptr) {
      throw RunFailure(WindowsErrorText("cannot allocate the simulated SRAM", GetLastError()));
    }
    return;
  }
  OpenImage(path);
}

SramStore::~SramStore() {
  if (map_ != nullptr) {
    if (fd_ >= 0) {
      UnmapViewOfFile(map_);
    } else {
      VirtualFree(map_, 0, MEM_RELEASE);
    }
  }
  if (fd_ >= 0) _close(fd_);  // also releases the lock
}

void SramStore::OpenImage(const std::string& path) {
  const auto open = [&path] {
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE file = open();
  if (file == INVALID_HANDLE_VALUE &&
      (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)) {
    CreateImage(path);
    file = open();
  }
  if (file == INVALID_HANDLE_VALUE) {
    throw RunFailure(WindowsErrorText("cannot open simulated SRAM image " + path, GetLastError()));
  }
  fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(file), 0);
  if (fd_ < 0) {
    CloseHandle(file);
    throw RunFailure("cannot open simulated SRAM image " + path + ": out of file descriptors");
  }
  WaitForLock(file, path);
  LARGE_INTEGER size{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size) ||
      static_cast<uint64_t>(size.QuadPart) != size_) {
    throw RunFailure("simulated SRAM image " + path + " holds " + std::to_string(size.QuadPart) +
                     " bytes, but this module has " + std::to_string(size_) +
                     " words; name another file with --sim-sram or remove this one");
  }
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
  if (mapping != nullptr) {
    map_ = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, size_);
    // The view keeps the mapping alive.
    CloseHandle(mapping);
  }
  if (map_ == nullptr) {
    throw RunFailure(WindowsErrorText("cannot map simulated SRAM image " + path, GetLastError()));
  }
}

// The image appears whole or not at all: a zero-filled file of the right
// size is made aside and moved into place, never over an image that another
// run made in the meantime.
void SramStore::CreateImage(const std::string& path) {
  CreateParentFolders(path);
  const std::string temporary = path + "." + std::to_string(GetCurrentProcessId()) + ".tmp";
  HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    throw RunFailure(
        WindowsErrorText("cannot create simulated SRAM image " + path, GetLastError()));
  }
  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(size_);
  const bool sized = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
  const DWORD sizeError = GetLastError();
  CloseHandle(file);
  const bool moved = sized && (MoveFileExA(temporary.c_str(), path.c_str(), 0) ||
                               GetLastError() == ERROR_ALREADY_EXISTS);
  const DWORD moveError = GetLastError();
  DeleteFileA(temporary.c_str());
  if (!sized) {
    throw RunFailure(WindowsErrorText("cannot size simulated SRAM image " + path, sizeError));
  }
  if (!moved) {
    throw RunFailure(WindowsErrorText("cannot create simulated SRAM image " + path, moveError));
  }
}

// Both separators count; a folder that is there already (a drive, a share)
// is no failure.
void CreateParentFolders(const std::string& path) {
  for (size_t separator = path.find_first_of("\\/", 1); separator != std::string::npos;
       separator = path.find_first_of("\\/", separator + 1)) {
    const std::string folder = path.substr(0, separator);
    if (!CreateDirectoryA(folder.c_str(), nullptr) && !IsFolder(folder)) {
      throw RunFailure(WindowsErrorText(FolderFailure(folder, path), GetLastError()) + kElsewhere);
    }
  }
}

// %LOCALAPPDATA%\ombrel-sim\sram-HH.bin: the user's own, not roamed.
std::string DefaultSramPath(uint8_t pnpByte) {
  char name[32];
  std::snprintf(name, sizeof name, "\\ombrel-sim\\sram-%02x.bin", pnpByte);
  const char* local = std::getenv("LOCALAPPDATA");
  if (local != nullptr && local[0] != '\0') return std::string(local) + name;
  const char* profile = std::getenv("USERPROFILE");
  if (profile != nullptr && profile[0] != '\0') {
    return std::string(profile) + "\\AppData\\Local" + name;
  }
  throw RunFailure("cannot find a folder for the simulated SRAM: LOCALAPPDATA is not set");
}

}  // namespace ombrel::sim
