// The lines of a GPIO chip wired in place of a parallel port.
#include "port/gpio/gpio_lines.h"

#include <algorithm>
#include <cctype>

namespace ombrel::port::gpio {
namespace {

bool IsLineItem(std::string_view item) {
  return !item.empty() && item.size() <= kLongestName &&
         std::all_of(item.begin(), item.end(), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' ||
                  c == '.';
         });
}

}  // namespace

std::optional<std::vector<std::string>> SplitLines(std::string_view text) {
  std::vector<std::string> items;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    const std::string_view item = text.substr(start, comma - start);
    if (!IsLineItem(item)) return std::nullopt;
    items.emplace_back(item);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (items.size() != kLeastLines && items.size() != kMostLines) return std::nullopt;
  return items;
}

std::string DefaultLinesText() {
  std::string text;
  for (size_t i = 0; i < kLeastLines; ++i) {
    if (i > 0) text += ',';
    text += std::to_string(kHeaderLines[i]);
  }
  return text;
}

}  // namespace ombrel::port::gpio
