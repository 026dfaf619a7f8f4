// Memory image files: one byte per word, ascending addresses, no header.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "transfer/image_target.h"

namespace ombrel::transfer {

// An image to be written. Opening changes nothing on disk but a hidden
// file beside the name; the contents are replaced only by Replace, once
// every word is in hand, and an old file is replaced whole or not at all
// (a device or pipe aside). A file beside that was never filled is removed
// again, so a refused or failed command leaves the file system as it was,
// and a killed one leaves the old file or none.
class OutputImage {
 public:
  OutputImage() = default;
  ~OutputImage();
  OutputImage(const OutputImage&) = delete;
  OutputImage& operator=(const OutputImage&) = delete;

  // False when the file cannot be opened for writing; an open cut short by
  // a signal throws RunFailure (128 + N).
  bool Open(const std::string& path);
  // Makes `bytes` the file's contents; throws RunFailure naming the file on
  // any write, sync or close error. A signal that came during the write
  // ends the run as interrupted (RunFailure, 128 + N), saying whether the
  // file was written whole.
  void Replace(std::span<const uint8_t> bytes);

 private:
  std::string path_;
  ImageTarget target_;
};

// An image to be read, opened before its contents are wanted.
class InputImage {
 public:
  InputImage() = default;
  ~InputImage();
  InputImage(const InputImage&) = delete;
  InputImage& operator=(const InputImage&) = delete;

  // False when the file cannot be opened for reading; an open cut short by
  // a signal throws RunFailure (128 + N).
  bool Open(const std::string& path);
  // Up to `limit` bytes from the start; throws RunFailure naming the file
  // on a read error (a folder, an I/O error), which is never taken for the
  // end of the file.
  std::vector<uint8_t> ReadUpTo(uint64_t limit);
  // The next bytes, at most `most`: their number, 0 at the end; throws as
  // ReadUpTo does. A read waits for a pipe or terminal until a signal,
  // which ends the run as interrupted (RunFailure, 128 + N).
  size_t ReadSome(uint8_t* into, size_t most);

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace ombrel::transfer
