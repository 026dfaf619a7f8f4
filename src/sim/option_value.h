// The value of one --sim- option, read with messages that name the option.
#pragma once

#include <charconv>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrel::sim {

class OptionValue {
 public:
  // `argument` is the whole option, for messages; `text` the part to read.
  OptionValue(std::string_view argument, std::string_view text)
      : argument_(argument), text_(text) {}

  std::string_view text() const { return text_; }
  std::string_view argument() const { return argument_; }

  // Throws RunFailure with the usage status, naming the option.
  [[noreturn]] void Refuse(std::string_view why) const;

  // The whole text as a number from `low` to `high`; hex may carry 0x.
  template <typename Number>
  Number Hex(Number low, Number high) const {
    return NumberIn(16, low, high);
  }
  template <typename Number>
  Number Decimal(Number low, Number high) const {
    return NumberIn(10, low, high);
  }

  // "K:V" as its two parts.
  std::pair<OptionValue, OptionValue> Split() const;
  // "A:K:V" and the like as exactly `count` parts; `form` names them in
  // the message for any other count.
  std::vector<OptionValue> Parts(size_t count, std::string_view form) const;

 private:
  template <typename Number>
  Number NumberIn(int base, Number low, Number high) const {
    Number value{};
    if (!Read(base, value) || value < low || value > high) {
      Refuse("'" + std::string(text_) + "' is not a " + (base == 16 ? "hex" : "decimal") +
             " number from " + std::to_string(low) + " to " + std::to_string(high));
    }
    return value;
  }

  template <typename Number>
  bool Read(int base, Number& value) const {
    std::string_view digits = text_;
    if (base == 16 && digits.size() > 2 && digits[0] == '0' &&
        (digits[1] == 'x' || digits[1] == 'X')) {
      digits.remove_prefix(2);
    }
    if (digits.empty()) return false;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    return error == std::errc() && end == digits.data() + digits.size();
  }

  std::string_view argument_;
  std::string_view text_;
};

}  // namespace ombrel::sim
