// Every fault the simulated board can have, in one table.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "sim/option_value.h"
#include "sim/sim_config.h"

namespace ombrel::sim {

struct FaultKind {
  const char* name;  // "bit": what --sim-fault=bit=... names
  const char* form;  // "K:V": how its value is written, or nullptr for none
  const char* help;  // one line for --sim-help
  // Reads the value and switches the fault on; refuses a malformed value.
  void (*apply)(const OptionValue& value, SimFaults& faults);
};

std::span<const FaultKind> FaultTable();

// Switches on the fault that `spec` ("bit=3:1") names; `argument` is the
// whole option, for messages.
void ParseFault(std::string_view argument, std::string_view spec, SimFaults& faults);

// The faults' lines of --sim-help.
std::string FaultHelpLines();

}  // namespace ombrel::sim
