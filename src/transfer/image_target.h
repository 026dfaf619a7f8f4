// Where the bytes of a new image file go, and how they get there safely.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace ombrel::transfer {

enum class ImageWay {
  kBeside,   // a new name, or an ordinary file that a rename can replace: the
             // image is made in a file of its own beside it and renamed over it
  kInPlace,  // an ordinary file that a rename cannot replace (other hard links,
             // a link into another folder, a folder that takes no new file,
             // owners that cannot be kept): the space is reserved first, then
             // the file is written over and cut to size
  kStream,   // a device, pipe or terminal: the bytes go through as they come
  kHeld,     // a stream the run was given (standard output, /dev/fd/3, the
             // file `> out.bin` writes): written through its own descriptor
             // where it stands, after the console text printed before it
};

// The file an image is written to. `realPath` is what the name leads to
// (a symbolic link's target); `fd` is open for writing: the file beside
// (`besidePath`) for kBeside, the target itself otherwise.
struct ImageTarget {
  ImageWay way = ImageWay::kStream;
  std::string realPath;
  std::string besidePath;
  int fd = -1;
  bool filled = false;
};

// Opens `path` the way an ordinary open for writing would reach it (a link
// to nothing creates its target; another user's link in a sticky folder
// anyone may write is not followed, EACCES) and picks the way to write it.
// A FIFO's wait for its reader ends at a signal (false, EINTR). Changes
// nothing on disk but a hidden file beside the name, removed again unless
// filled, and the removal of such files that runs killed before their
// rename left behind. False, with errno, when it cannot.
bool OpenImageTarget(const std::string& path, ImageTarget& target);

// Writes `bytes` as the whole file and makes it durable; throws RunFailure
// naming `shownPath` on any error, leaving an old file as it was whenever
// the way allows. A signal noted meanwhile cuts short only a stream that
// would wait (RunFailure, 128 + N); a file is written whole.
void FillImageTarget(ImageTarget& target, std::span<const uint8_t> bytes,
                     const std::string& shownPath);

// Closes the file and removes the file beside if it was never filled.
void AbandonImageTarget(ImageTarget& target);

// An image to be read: opened in binary mode, never inherited; -1 with
// errno when it cannot be opened.
int OpenImageSource(const std::string& path);

// Up to `count` bytes into `into`, waited for as long as it takes: their
// number, 0 at the end, -1 with errno on an error. A signal noted before
// or during the wait throws RunFailure (128 + N).
long ReadImageSource(int fd, uint8_t* into, size_t count);

void CloseImageSource(int fd);

}  // namespace ombrel::transfer
