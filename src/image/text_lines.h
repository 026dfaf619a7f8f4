// The text of an image file as it arrives, and its lines one by one, so
// that a reader holds one line at a time, whatever the file's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "image/image_words.h"

namespace ombrel::image {

// Where the text comes from, piece by piece.
class TextSource {
 public:
  virtual ~TextSource() = default;
  // Up to `most` further bytes into `into`: their number, 0 at the end.
  // May throw (a read error, a signal).
  virtual size_t Read(char* into, size_t most) = 0;
};

// A text already in memory.
class TextInMemory : public TextSource {
 public:
  explicit TextInMemory(std::string_view text) : rest_(text) {}
  size_t Read(char* into, size_t most) override;

 private:
  std::string_view rest_;
};

// The lines of a text, numbered from 1, without their newline. A last line
// without its newline still counts; nothing after a final newline is a
// line. A line longer than kLongestLine is refused as soon as it is. A
// UTF-8 byte order mark before the first line is skipped, as Windows
// editors write one; a UTF-16 text is refused as such.
class TextLines {
 public:
  static constexpr size_t kLongestLine = size_t{16} << 20;

  TextLines(TextSource& source, const ImageLimits& limits) : source_(source), limits_(limits) {}
  // False at the end of the text; `line` holds until the next call.
  bool Next(std::string_view& line);
  uint64_t number() const { return number_; }

 private:
  bool ReadMore();
  void SkipByteOrderMark();

  TextSource& source_;
  const ImageLimits& limits_;
  std::string buffer_;
  size_t start_ = 0;     // of the next line in buffer_
  size_t searched_ = 0;  // where the look for its newline goes on
  bool ended_ = false;
  uint64_t number_ = 0;
};

}  // namespace ombrel::image
