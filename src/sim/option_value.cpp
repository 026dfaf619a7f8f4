// The value of one --sim- option, read with messages that name the option.
#include "sim/option_value.h"

#include "common/run_failure.h"

namespace ombrel::sim {

void OptionValue::Refuse(std::string_view why) const {
  throw RunFailure("bad simulator option " + std::string(argument_) + ": " + std::string(why),
                   kExitUsage);
}

std::pair<OptionValue, OptionValue> OptionValue::Split() const {
  const size_t colon = text_.find(':');
  if (colon == std::string_view::npos) Refuse("expected NUMBER:LEVEL");
  return {OptionValue(argument_, text_.substr(0, colon)),
          OptionValue(argument_, text_.substr(colon + 1))};
}

std::vector<OptionValue> OptionValue::Parts(size_t count, std::string_view form) const {
  std::vector<OptionValue> parts;
  for (size_t start = 0;;) {
    const size_t colon = text_.find(':', start);
    parts.emplace_back(argument_, text_.substr(start, colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (parts.size() != count) Refuse("expected " + std::string(form));
  return parts;
}

}  // namespace ombrel::sim
