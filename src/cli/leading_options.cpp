// The leading options of ombrel and ombrel-sim: one table, read in one pass.
#include "cli/leading_options.h"

#include <cstring>
#include <vector>

#include "cli/format_option.h"
#include "cli/port_option.h"
#include "cli/result_options.h"
#include "common/run_failure.h"

namespace ombrel::cli {
namespace {

// A flag is matched by its name alone ("--verify=1" is no leading option).
void TakeVerify(const GivenOption&, LeadingOptions& options) {
  options.verify = true;
}

void TakeStrict(const GivenOption&, LeadingOptions& options) {
  options.strict = true;
}

// In the order of the usage text; constant-initialized, so that other
// statics may read it.
constexpr LeadingOption kOptions[] = {
    {"--verify", nullptr, TakeVerify, "--verify -w ...",
     "read back and compare what -w or -c wrote"},
    {"--port", "PORT", TakePortOption, nullptr, kPortUsage},
    {"--format", "FORMAT", TakeFormatOption, nullptr,
     "image files as bin (the default), ihex, srec or mem"},
    {"--report", "FILE", TakeReportOption, nullptr, "write a JSON report of the run to FILE"},
    {"--fail-map", "FILE.png", TakeFailMapOption, nullptr,
     "draw the tested cells into a PNG picture (-t, -s, -d)"},
    {"--strict", nullptr, TakeStrict, nullptr,
     "refuse arguments read in part or open to another reading"},
};

// The row `argument` names, as NAME or NAME=VALUE; nullptr for none. A
// flag matches only its name, so "--verify=1" is no leading option.
const LeadingOption* RowOf(std::string_view argument) {
  for (const LeadingOption& option : kOptions) {
    const std::string_view name = option.name;
    if (argument == name) return &option;
    if (option.valueName != nullptr && argument.starts_with(name) &&
        argument.size() > name.size() && argument[name.size()] == '=') {
      return &option;
    }
  }
  return nullptr;
}

[[noreturn]] void RefuseRepeat(const LeadingOption& option, std::string_view first,
                               std::string_view second) {
  if (option.valueName == nullptr) {
    throw RunFailure(std::string(option.name) + " is given twice; give it once", kExitUsage);
  }
  throw RunFailure(std::string(option.name) + " is given twice (" + std::string(first) + ", then " +
                       std::string(second) + "); give it once",
                   kExitUsage);
}

}  // namespace

std::span<const LeadingOption> LeadingOptionTable() {
  return kOptions;
}

bool IsLeadingOption(std::string_view argument) {
  return RowOf(argument) != nullptr;
}

LeadingReading ReadLeadingOptions(int argc, const char* const* argv, int first) {
  LeadingReading reading;
  std::vector<std::string_view> given(std::size(kOptions));  // the argument that gave each row
  int i = first;
  for (; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const LeadingOption* option = RowOf(argument);
    if (option == nullptr) break;
    std::string_view& earlier = given[static_cast<size_t>(option - kOptions)];
    if (!earlier.empty()) RefuseRepeat(*option, earlier, argument);
    earlier = argument;
    GivenOption text{argument, std::nullopt, i + 1 < argc ? argv[i + 1] : nullptr};
    if (argument.size() > std::strlen(option->name)) {
      text.value = argument.substr(std::strlen(option->name) + 1);
    }
    option->take(text, reading.options);
  }
  reading.firstCommandArgument = i;
  return reading;
}

std::string UsageFormOf(const LeadingOption& option) {
  if (option.usageForm != nullptr) return option.usageForm;
  std::string form = option.name;
  if (option.valueName != nullptr) form += std::string("=") + option.valueName;
  return form;
}

}  // namespace ombrel::cli
