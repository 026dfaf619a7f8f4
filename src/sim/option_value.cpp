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

}  // namespace ombrel::sim
