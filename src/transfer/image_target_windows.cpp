// Image files on Windows: binary mode throughout; a new image is written
// in a file of its own beside its name, flushed to the disk and moved over
// the name in one step, so a failure part-way or a killed run leaves the
// old file whole (or no file at all).
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <random>
#include <vector>

#include "common/interrupt_signal.h"
#include "common/notice.h"
#include "common/run_failure.h"
#include "common/windows_error.h"
#include "transfer/image_target.h"

namespace ombrel::transfer {
namespace {

constexpr int kBesideNameTries = 100;
constexpr DWORD kChunk = 1u << 18;
constexpr DWORD kPipeLookMilliseconds = 50;

HANDLE HandleOf(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

[[noreturn]] void Fail(const char* what, const std::string& shownPath, DWORD error) {
  throw RunFailure(WindowsErrorText(std::string(what) + " " + shownPath, error));
}

// Chunk by chunk, so that a console or pipe cut short by Ctrl-C can say
// how much it took.
void WriteAll(HANDLE file, std::span<const uint8_t> bytes, const std::string& shownPath,
              bool stream) {
  size_t written = 0;
  while (written < bytes.size()) {
    if (const int signalNumber = stream ? PendingInterrupt() : 0) {
      throw RunFailure(InterruptedBy(signalNumber) + "; " + shownPath + " took " +
                           std::to_string(written) + " of the image's " +
                           std::to_string(bytes.size()) + " bytes",
                       128 + signalNumber);
    }
    const DWORD wanted = static_cast<DWORD>(std::min<size_t>(bytes.size() - written, kChunk));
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

// Files beside NAME are named "NAME.ombrel-" and eight random letters and
// digits, then ".tmp".
std::string BesidePrefix(const std::string& path) {
  return path + ".ombrel-";
}

std::string RandomLetters() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device source;
  std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
  std::string letters(8, ' ');
  for (char& letter : letters) letter = kLetters[pick(source)];
  return letters;
}

// Opened with no sharing, so that no other run can remove it while it is
// being written; false, with the error, when the folder takes no new file.
bool MakeFileBeside(ImageTarget& target) {
  for (int attempt = 0; attempt < kBesideNameTries; ++attempt) {
    const std::string name = BesidePrefix(target.realPath) + RandomLetters() + ".tmp";
    const HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) continue;
    if (file == INVALID_HANDLE_VALUE) return false;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
    if (fd < 0) {
      CloseHandle(file);
      DeleteFileA(name.c_str());
      return false;
    }
    target.besidePath = name;
    target.fd = fd;
    return true;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return false;
}

// A file beside the same name that a killed run left: only its writer
// holds it open, so it can be deleted once no one does.
void RemoveStaleFilesBeside(const ImageTarget& target) {
  const std::string prefix = BesidePrefix(target.realPath);
  const size_t slash = target.realPath.find_last_of("\\/");
  const std::string folder = slash == std::string::npos ? "" : target.realPath.substr(0, slash + 1);
  WIN32_FIND_DATAA found{};
  const HANDLE search = FindFirstFileA((prefix + "*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  std::vector<std::string> stale;
  do {
    const std::string path = folder + found.cFileName;
    if (path != target.besidePath) stale.push_back(path);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  for (const std::string& path : stale) DeleteFileA(path.c_str());
}

void CloseTarget(ImageTarget& target, const std::string& shownPath) {
  const int fd = target.fd;
  target.fd = -1;
  if (_close(fd) != 0) throw RunFailure(SystemErrorText("cannot close " + shownPath, errno));
}

void FillBeside(ImageTarget& target, std::span<const uint8_t> bytes, const std::string& shownPath) {
  const HANDLE file = HandleOf(target.fd);
  WriteAll(file, bytes, shownPath, false);
  if (!FlushFileBuffers(file)) Fail("cannot flush", shownPath, GetLastError());
  CloseTarget(target, shownPath);
  if (!MoveFileExA(target.besidePath.c_str(), target.realPath.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    Fail("cannot replace", shownPath, GetLastError());
  }
  target.filled = true;
}

// The clusters for `size` bytes are set aside before the first byte is
// written over; a file system that cannot set them aside is written anyway.
void ReserveSpace(HANDLE file, uint64_t size, const std::string& shownPath) {
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
  if (SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof allocation)) return;
  const DWORD error = GetLastError();
  if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) {
    Fail("cannot reserve the space of the image in", shownPath + ", left as it was", error);
  }
}

void FillInPlace(ImageTarget& target, std::span<const uint8_t> bytes,
                 const std::string& shownPath) {
  const HANDLE file = HandleOf(target.fd);
  ReserveSpace(file, bytes.size(), shownPath);
  if (_lseeki64(target.fd, 0, SEEK_SET) != 0) {
    throw RunFailure(SystemErrorText("cannot write " + shownPath, errno));
  }
  WriteAll(file, bytes, shownPath, false);
  if (_chsize_s(target.fd, static_cast<long long>(bytes.size())) != 0) {
    throw RunFailure(SystemErrorText("cannot truncate " + shownPath, errno));
  }
  if (!FlushFileBuffers(file)) Fail("cannot flush", shownPath, GetLastError());
  CloseTarget(target, shownPath);
  target.filled = true;
}

// A device (NUL, CON, a serial port) takes the bytes as they are.
void FillStream(ImageTarget& target, std::span<const uint8_t> bytes, const std::string& shownPath) {
  WriteAll(HandleOf(target.fd), bytes, shownPath, true);
  CloseTarget(target, shownPath);
  target.filled = true;
}

// An empty name is no file, and one that ends in a separator names a folder.
bool OpenBeside(ImageTarget& target) {
  const char last = target.realPath.empty() ? '\\' : target.realPath.back();
  if (last == '\\' || last == '/' || last == ':') {
    errno = target.realPath.empty() ? ENOENT : EISDIR;
    return false;
  }
  if (!MakeFileBeside(target)) {
    errno = GetLastError() == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
    return false;
  }
  target.way = ImageWay::kBeside;
  RemoveStaleFilesBeside(target);
  return true;
}

[[noreturn]] void ThrowInterrupted(int signalNumber) {
  throw RunFailure(InterruptedBy(signalNumber), 128 + signalNumber);
}

// A pipe whose writer is silent is looked at until it holds bytes, ends,
// or Ctrl-C is noted; a read from it would wait past any console event.
void WaitForPipe(int fd) {
  const HANDLE pipe = HandleOf(fd);
  if (GetFileType(pipe) != FILE_TYPE_PIPE) return;
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available > 0) return;
    if (const int signalNumber = PendingInterrupt()) ThrowInterrupted(signalNumber);
    Sleep(kPipeLookMilliseconds);
  }
}

// A file that another program holds without sharing it (an editor, a
// spreadsheet) is told apart from one the user may not open. False.
bool NoteHeldElsewhere() {
  const DWORD error = GetLastError();
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
    errno = kErrorHeldElsewhere;
  }
  return false;
}

}  // namespace

// The file is only opened as a check when it will be replaced by a rename:
// an open handle of ours would keep the rename from replacing it.
bool OpenImageTarget(const std::string& path, ImageTarget& target) {
  target.realPath = path;
  const int fd = _open(path.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0 && errno == ENOENT) return OpenBeside(target);
  if (fd < 0) return NoteHeldElsewhere();
  if (ReplaceableByRename(fd) && MakeFileBeside(target)) {
    _close(fd);
    target.way = ImageWay::kBeside;
    RemoveStaleFilesBeside(target);
    return true;
  }
  target.fd = fd;
  target.way = GetFileType(HandleOf(fd)) == FILE_TYPE_DISK ? ImageWay::kInPlace : ImageWay::kStream;
  return true;
}

void FillImageTarget(ImageTarget& target, std::span<const uint8_t> bytes,
                     const std::string& shownPath) {
  switch (target.way) {
    case ImageWay::kBeside:
      return FillBeside(target, bytes, shownPath);
    case ImageWay::kInPlace:
      return FillInPlace(target, bytes, shownPath);
    case ImageWay::kStream:
    case ImageWay::kHeld:  // not chosen here: CON and CONOUT$ are the console itself
      return FillStream(target, bytes, shownPath);
  }
}

void AbandonImageTarget(ImageTarget& target) {
  if (target.fd >= 0) _close(target.fd);
  target.fd = -1;
  if (target.way == ImageWay::kBeside && !target.filled && !target.besidePath.empty()) {
    DeleteFileA(target.besidePath.c_str());
  }
  target.besidePath.clear();
}

int OpenImageSource(const std::string& path) {
  const int fd = _open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) NoteHeldElsewhere();
  return fd;
}

// A read that a console event cut short, or that ended while one was
// noted, ends the run as interrupted.
long ReadImageSource(int fd, uint8_t* into, size_t count) {
  if (const int signalNumber = PendingInterrupt()) ThrowInterrupted(signalNumber);
  WaitForPipe(fd);
  const int got = _read(fd, into, static_cast<unsigned>(std::min<size_t>(count, INT_MAX)));
  if (const int signalNumber = got <= 0 ? PendingInterrupt() : 0) ThrowInterrupted(signalNumber);
  return got;
}

void CloseImageSource(int fd) {
  _close(fd);
}

}  // namespace ombrel::transfer
