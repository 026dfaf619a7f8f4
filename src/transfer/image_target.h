// Where the bytes of a new image file go, and how they get there safely.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace ombrel::transfer {

enum class ImageWay {
  kCreated,  // nothing had the name: a new file, removed again if never filled
  kBeside,   // an ordinary file: the image is made beside it and renamed over it
  kInPlace,  // a device, a pipe, a file with other links, or a link into another
             // folder: the image is written through the name itself
};

// The file an image is written to. `realPath` is what the name leads to
// (a symbolic link's target); `fd` is open for writing.
struct ImageTarget {
  ImageWay way = ImageWay::kInPlace;
  std::string realPath;
  int fd = -1;
  bool filled = false;
};

// Opens `path` the way an ordinary open for writing would reach it (a link
// to nothing creates its target) and picks the way to write it. Changes
// nothing on disk but a new empty file. False, with errno, when it cannot.
bool OpenImageTarget(const std::string& path, ImageTarget& target);

// Writes `bytes` as the whole file and makes it durable; throws RunFailure
// naming `shownPath` on any error, leaving an old file as it was whenever
// the way allows.
void FillImageTarget(ImageTarget& target, std::span<const uint8_t> bytes,
                     const std::string& shownPath);

// Closes the file and removes a new one that was never filled.
void AbandonImageTarget(ImageTarget& target);

// An image to be read: opened in binary mode, never inherited; -1 with
// errno when it cannot be opened.
int OpenImageSource(const std::string& path);

// Up to `count` bytes into `into`: their number, 0 at the end, -1 with
// errno on an error (EINTR included).
long ReadImageSource(int fd, uint8_t* into, size_t count);

void CloseImageSource(int fd);

}  // namespace ombrel::transfer
