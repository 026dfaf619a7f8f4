// The front end's options, in the order they are compared.
#pragma once

#include <cstdint>
#include <span>

namespace ombrel::cli {

struct Command {
  const char* option;  // matched whole and case-sensitively against argv[1]
  // Runs the command on the port at `base`; returns the exit status.
  int (*run)(int argc, char** argv, uint32_t base);
  bool thenUsage = false;  // the usage text follows the command's own output
};

// Every option in order; the first whose text matches argv[1] runs.
std::span<const Command> CommandTable();

}  // namespace ombrel::cli
