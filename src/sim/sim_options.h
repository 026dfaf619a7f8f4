// The --sim-NAME=VALUE options that lead the command line of ombrel-sim.
#pragma once

#include <string>
#include <vector>

#include "sim/sim_config.h"

namespace ombrel::sim {

struct SimOptions {
  SimConfig config;
  bool help = false;
  // Index of the first argument for the front end (after the --sim- ones).
  int firstFrontEndArgument = 1;
};

// Reads the leading arguments that begin with "--sim-". A malformed or
// unknown one throws RunFailure with the usage status.
SimOptions ParseSimOptions(int argc, const char* const* argv);

// Text of --sim-help.
std::string SimHelpText();

// The line that ends --sim-help: the SRAM image that `config` names.
std::string SramPathLine(const SimConfig& config);

}  // namespace ombrel::sim
