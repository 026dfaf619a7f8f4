// The text of an image file as it arrives, and its lines one by one, so
// that a reader holds one line at a time, whatever the file's size.
#include "image/text_lines.h"

#include <algorithm>
#include <cstring>

namespace ombrel::image {
namespace {

constexpr size_t kReadChunk = size_t{1} << 16;
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// UTF-16 in either byte order, with its mark or without: the mark itself,
// or a NUL beside a character, which no text image holds.
bool IsUtf16(std::string_view start) {
  if (start.size() < 2) return false;
  if (start.substr(0, 2) == "\xFF\xFE" || start.substr(0, 2) == "\xFE\xFF") return true;
  return (start[0] == '\0') != (start[1] == '\0');
}

}  // namespace

size_t TextInMemory::Read(char* into, size_t most) {
  const size_t count = std::min(most, rest_.size());
  std::memcpy(into, rest_.data(), count);
  rest_.remove_prefix(count);
  return count;
}

bool TextLines::Next(std::string_view& line) {
  if (number_ == 0) SkipByteOrderMark();
  ++number_;
  for (;;) {
    const size_t end = buffer_.find('\n', searched_);
    if (end != std::string::npos) {
      line = std::string_view(buffer_).substr(start_, end - start_);
      start_ = searched_ = end + 1;
      return true;
    }
    searched_ = buffer_.size();
    if (searched_ - start_ > kLongestLine) {
      RefuseLine(limits_, number_, "the line is longer than 16 MiB, which no image needs");
    }
    if (!ReadMore()) {
      if (start_ == buffer_.size()) return false;
      line = std::string_view(buffer_).substr(start_);
      start_ = searched_ = buffer_.size();
      return true;
    }
  }
}

// Notepad's "UTF-8 with BOM" is read as UTF-8; PowerShell 5.1's > and
// Notepad's "Unicode" write UTF-16, which would read as stray bytes.
void TextLines::SkipByteOrderMark() {
  while (buffer_.size() < kUtf8Mark.size() && ReadMore()) {
  }
  const std::string_view start(buffer_);
  if (start.substr(0, kUtf8Mark.size()) == kUtf8Mark) {
    start_ = searched_ = kUtf8Mark.size();
  } else if (IsUtf16(start)) {
    RefuseFile(limits_,
               "the file is UTF-16 text, which ombrel does not read; save it as UTF-8 or ASCII "
               "(Notepad: Save As, Encoding UTF-8; PowerShell: Set-Content -Encoding ASCII)");
  }
}

// The line begun so far moves to the front, and a piece more follows it.
bool TextLines::ReadMore() {
  if (ended_) return false;
  buffer_.erase(0, start_);
  searched_ -= start_;
  start_ = 0;
  const size_t had = buffer_.size();
  buffer_.resize(had + kReadChunk);
  const size_t count = source_.Read(buffer_.data() + had, kReadChunk);
  buffer_.resize(had + count);
  ended_ = count == 0;
  return !ended_;
}

}  // namespace ombrel::image
