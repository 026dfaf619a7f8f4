// The leading options of ombrel and ombrel-sim: one table, read in one pass.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "image/image_format.h"
#include "port/port_request.h"

namespace ombrel::cli {

// What the leading options asked for.
struct LeadingOptions {
  std::optional<port::PortRequest> port;  // --port=PORT, parsed
  std::optional<image::ImageFormat> format;
  std::string reportPath;   // --report=FILE, "" when not asked for
  std::string failMapPath;  // --fail-map=FILE.png, "" when not asked for
  bool verify = false;
  bool strict = false;
};

// One leading option as given: "--port=0x278", or "--port" and what follows it.
struct GivenOption {
  std::string_view argument;
  std::optional<std::string_view> value;  // after the '='; nullopt without one
  const char* next;                       // the argument after it, nullptr at the end
};

// One leading option. A flag takes no value; the others are written
// NAME=VALUE, as one argument.
struct LeadingOption {
  const char* name;       // "--port"
  const char* valueName;  // "PORT" in the usage text, nullptr for a flag
  // Takes the option into `options`; a missing value or one it cannot take
  // throws RunFailure with the usage status.
  void (*take)(const GivenOption& given, LeadingOptions& options);
  // What the usage text shows before the arrow when it is not NAME=VALUE
  // or NAME alone; nullptr otherwise.
  const char* usageForm;
  const char* usage;  // what the usage text says after the arrow
};

// Every leading option, in the order of the usage text.
std::span<const LeadingOption> LeadingOptionTable();

// Whether `argument` is one of the table's options (with or without its value).
bool IsLeadingOption(std::string_view argument);

struct LeadingReading {
  LeadingOptions options;
  int firstCommandArgument = 1;  // index in argv of the first argument that is no leading option
};

// Reads the leading options from argv[first] on, in any order, each at
// most once, up to the first argument that is none of them. A malformed
// value, a missing one and a repeat throw RunFailure with the usage status;
// nothing has been opened then.
LeadingReading ReadLeadingOptions(int argc, const char* const* argv, int first = 1);

// "--port=PORT" and the like: what the usage text shows before the arrow.
std::string UsageFormOf(const LeadingOption& option);

}  // namespace ombrel::cli
