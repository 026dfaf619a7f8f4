// Image files on Windows: binary mode throughout; a new image is written
// beside the old one, flushed to the disk and moved over it in one step, so
// a failure part-way leaves the old one whole.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "common/run_failure.h"
#include "common/windows_error.h"
#include "transfer/image_target.h"

namespace ombrel::transfer {
namespace {

constexpr int kTemporaryNameTries = 100;

HANDLE HandleOf(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

[[noreturn]] void Fail(const char* what, const std::string& shownPath, DWORD error) {
  throw RunFailure(WindowsErrorText(std::string(what) + " " + shownPath, error));
}

void WriteAll(HANDLE file, std::span<const uint8_t> bytes, const std::string& shownPath) {
  size_t written = 0;
  while (written < bytes.size()) {
    const DWORD wanted = static_cast<DWORD>(std::min<size_t>(bytes.size() - written, 1u << 30));
    DWORD count = 0;
    if (!WriteFile(file, bytes.data() + written, wanted, &count, nullptr)) {
      Fail("cannot write", shownPath, GetLastError());
    }
    if (count == 0) throw RunFailure("cannot write " + shownPath + ": no byte was taken");
    written += count;
  }
}

// An ordinary file with one name and no reparse point (a symbolic link)
// is replaced by a rename; anything else is written through its name.
bool ReplaceableByRename(int fd) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileType(HandleOf(fd)) == FILE_TYPE_DISK &&
         GetFileInformationByHandle(HandleOf(fd), &info) && info.nNumberOfLinks == 1 &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// A new file in the folder of `path`, so that the move is a rename.
HANDLE CreateFileBeside(const std::string& path, std::string& temporary,
                        const std::string& shownPath) {
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    temporary =
        path + "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt) + ".tmp";
    HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  Fail("cannot create a new file beside", shownPath, GetLastError());
}

void FillBeside(ImageTarget& target, std::span<const uint8_t> bytes, const std::string& shownPath) {
  std::string temporary;
  HANDLE file = CreateFileBeside(target.realPath, temporary, shownPath);
  try {
    WriteAll(file, bytes, shownPath);
    if (!FlushFileBuffers(file)) Fail("cannot flush", shownPath, GetLastError());
  } catch (...) {
    CloseHandle(file);
    DeleteFileA(temporary.c_str());
    throw;
  }
  if (!CloseHandle(file)) {
    const DWORD error = GetLastError();
    DeleteFileA(temporary.c_str());
    Fail("cannot close", shownPath, error);
  }
  if (!MoveFileExA(temporary.c_str(), target.realPath.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    DeleteFileA(temporary.c_str());
    Fail("cannot replace", shownPath, error);
  }
  target.filled = true;
}

// A device (NUL, CON, a serial port) takes the bytes as they are.
void FillInPlace(ImageTarget& target, std::span<const uint8_t> bytes,
                 const std::string& shownPath) {
  const HANDLE file = HandleOf(target.fd);
  const bool disk = GetFileType(file) == FILE_TYPE_DISK;
  if (disk && _chsize_s(target.fd, 0) != 0) {
    throw RunFailure(SystemErrorText("cannot truncate " + shownPath, errno));
  }
  WriteAll(file, bytes, shownPath);
  if (disk && !FlushFileBuffers(file)) Fail("cannot flush", shownPath, GetLastError());
  const int fd = target.fd;
  target.fd = -1;
  if (_close(fd) != 0) throw RunFailure(SystemErrorText("cannot close " + shownPath, errno));
  target.filled = true;
}

}  // namespace

// The file is only opened as a check when it will be replaced by a rename:
// an open handle of ours would keep the rename from replacing it.
bool OpenImageTarget(const std::string& path, ImageTarget& target) {
  target.realPath = path;
  for (int attempt = 0; attempt < 2; ++attempt) {
    target.fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                      _S_IREAD | _S_IWRITE);
    if (target.fd >= 0) {
      target.way = ImageWay::kCreated;
      return true;
    }
    if (errno != EEXIST) return false;
    target.fd = _open(path.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
    if (target.fd < 0 && errno == ENOENT) continue;  // removed in between
    if (target.fd < 0) return false;
    target.way = ImageWay::kInPlace;
    if (ReplaceableByRename(target.fd)) {
      target.way = ImageWay::kBeside;
      _close(target.fd);
      target.fd = -1;
    }
    return true;
  }
  errno = EEXIST;
  return false;
}

void FillImageTarget(ImageTarget& target, std::span<const uint8_t> bytes,
                     const std::string& shownPath) {
  if (target.way == ImageWay::kBeside) return FillBeside(target, bytes, shownPath);
  FillInPlace(target, bytes, shownPath);
}

void AbandonImageTarget(ImageTarget& target) {
  if (target.fd >= 0) _close(target.fd);
  target.fd = -1;
  if (target.way == ImageWay::kCreated && !target.filled) DeleteFileA(target.realPath.c_str());
}

int OpenImageSource(const std::string& path) {
  return _open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

long ReadImageSource(int fd, uint8_t* into, size_t count) {
  return _read(fd, into, static_cast<unsigned>(std::min<size_t>(count, INT_MAX)));
}

void CloseImageSource(int fd) {
  _close(fd);
}

}  // namespace ombrel::transfer
