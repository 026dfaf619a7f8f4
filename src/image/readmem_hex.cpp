// Verilog $readmemh image files: hexadecimal words separated by white
// space, "@address" lines (in words), "//" and "/* */" comments.
#include "image/readmem_hex.h"

#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

namespace ombrel::image {
namespace {

constexpr size_t kLongestShownToken = 20;
constexpr uint64_t kBeyondEveryAddress = uint64_t{1} << 40;  // what a longer number keeps

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsUnknownDigit(char c) {
  return c == 'x' || c == 'X' || c == 'z' || c == 'Z' || c == '?';
}

std::string Shown(std::string_view token) {
  std::string shown;
  for (const char c : token.substr(0, kLongestShownToken)) {
    const auto byte = static_cast<unsigned char>(c);
    shown += byte >= 0x20 && byte < 0x7f ? std::string(1, c) : "?";
  }
  if (token.size() > kLongestShownToken) shown += "...";
  return "'" + shown + "'";
}

// Line by line: a token never spans lines, and a /* */ comment that does
// is carried over from one to the next.
class ReadmemReader {
 public:
  ReadmemReader(TextSource& source, const ImageLimits& limits)
      : lines_(source, limits), limits_(limits), words_(limits), address_(limits.first) {}

  std::vector<WordRun> Read() {
    while (lines_.Next(text_)) {
      line_ = lines_.number();
      position_ = 0;
      ReadLine();
    }
    if (inComment_) {
      RefuseLine(limits_, commentLine_, "the comment that starts here with /* is never closed");
    }
    return words_.Runs();
  }

 private:
  void ReadLine() {
    while (position_ < text_.size()) {
      if (inComment_) {
        const size_t end = text_.find("*/", position_);
        if (end == std::string_view::npos) return;
        position_ = end + 2;
        inComment_ = false;
        continue;
      }
      const char c = text_[position_];
      if (IsSpace(c)) {
        ++position_;
      } else if (c == '/') {
        SkipComment();
      } else {
        const std::string_view token = NextToken();
        if (token[0] == '@') {
          address_ = Number(token.substr(1), token);
          at_ = {std::string(token.substr(1)), line_};
        } else {
          const uint64_t value = Number(token, token);
          RefuseAddressOfAt();
          words_.Add(address_++, value, line_);
        }
      }
    }
  }

  // The first word after an "@" line outside the limits is refused at that
  // line, with its address as written (one too long keeps no exact value).
  void RefuseAddressOfAt() {
    if (!at_.has_value()) return;
    const Address at = *std::exchange(at_, std::nullopt);
    if (address_ >= limits_.first && address_ <= limits_.last) return;
    std::string digits;
    for (const char c : at.digits) {
      if (c != '_' && (c != '0' || !digits.empty())) digits += static_cast<char>(std::tolower(c));
    }
    if (digits.empty()) digits = "0";
    if (digits.size() > kLongestShownToken) digits = digits.substr(0, kLongestShownToken) + "...";
    RefuseLine(limits_, at.line, "address " + digits + " is outside " + WhereWordsMayGo(limits_));
  }

  void SkipComment() {
    const std::string_view rest = text_.substr(position_);
    if (rest.starts_with("//")) {
      position_ = text_.size();
    } else if (rest.starts_with("/*")) {
      inComment_ = true;
      commentLine_ = line_;
      position_ += 2;
    } else {
      RefuseLine(limits_, line_, "a '/' that starts no comment (// or /*)");
    }
  }

  // Up to white space or a comment.
  std::string_view NextToken() {
    const size_t start = position_;
    while (position_ < text_.size() && !IsSpace(text_[position_]) &&
           !(text_[position_] == '/' && position_ + 1 < text_.size() &&
             (text_[position_ + 1] == '/' || text_[position_ + 1] == '*'))) {
      ++position_;
    }
    return text_.substr(start, position_ - start);
  }

  // Hexadecimal digits, '_' between them. A number too long for any
  // address or word keeps a value that every check refuses.
  uint64_t Number(std::string_view digits, std::string_view token) {
    if (digits.empty() || digits[0] == '_') RefuseNumber(token);
    uint64_t value = 0;
    for (const char c : digits) {
      if (c == '_') continue;
      const int digit = DigitValue(c);
      if (digit < 0) RefuseNumber(token);
      value = value >= kBeyondEveryAddress ? value : value << 4 | static_cast<uint64_t>(digit);
    }
    return value;
  }

  [[noreturn]] void RefuseNumber(std::string_view token) {
    for (const char c : token) {
      if (IsUnknownDigit(c) && token[0] != '@') {
        RefuseLine(limits_, line_,
                   Shown(token) + " has an unknown digit (x or z): the module stores only 0 and 1");
      }
    }
    if (token[0] == '@') {
      RefuseLine(limits_, line_, Shown(token) + " is not an address: '@' and hexadecimal digits");
    }
    RefuseLine(limits_, line_, Shown(token) + " is not a hexadecimal word");
  }

  // The last "@" line, until the word after it.
  struct Address {
    std::string digits;
    uint64_t line = 0;
  };
  std::optional<Address> at_;
  TextLines lines_;
  const ImageLimits& limits_;
  WordCollector words_;
  uint64_t address_;
  std::string_view text_;  // the line being read
  size_t position_ = 0;
  uint64_t line_ = 0;
  bool inComment_ = false;
  uint64_t commentLine_ = 0;
};

}  // namespace

std::vector<WordRun> ReadReadmemHex(TextSource& text, const ImageLimits& limits) {
  return ReadmemReader(text, limits).Read();
}

std::string WriteReadmemHex(uint32_t start, std::span<const uint8_t> words, int dataWidth) {
  constexpr char kDigits[] = "0123456789abcdef";
  const bool twoDigits = dataWidth > 4;
  char text[16];
  std::snprintf(text, sizeof text, "@%x\n", start);
  std::string out = text;
  out.reserve(out.size() + words.size() * (twoDigits ? 3 : 2));
  for (const uint8_t word : words) {
    if (twoDigits || word > 0xf) out.push_back(kDigits[word >> 4]);
    out.push_back(kDigits[word & 0xf]);
    out.push_back('\n');
  }
  return out;
}

}  // namespace ombrel::image
