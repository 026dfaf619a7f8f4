// The front end's options, in the order they are compared.
#pragma once

#include <cstdint>
#include <span>

#include "transfer/command_line.h"

namespace ombrel::cli {

// What the front end does on the port before the command runs.
enum class PortUse : uint8_t {
  kNone,              // the port is not opened
  kOpen,              // opened, no identification
  kIdentify,          // opened, then identification without its report
  kIdentifyReported,  // opened, then identification with its geometry report
};

struct Command {
  const char* option;  // matched whole and case-sensitively against argv[1]
  PortUse port;
  // Runs the command on the port at `base`; returns the exit status.
  int (*run)(const transfer::CommandLine& line, uint32_t base);
  bool thenUsage = false;  // the usage text follows the command's own output
  // Refuses arguments the command does not take, with a message, before
  // the port is touched: its status, or kExitSuccess. nullptr: no check.
  int (*checkArguments)(const transfer::CommandLine& line) = nullptr;
  // The command under --verify; nullptr where --verify is refused.
  int (*runVerified)(const transfer::CommandLine& line, uint32_t base) = nullptr;
};

// Every option in order; the first whose text matches argv[1] runs.
std::span<const Command> CommandTable();

}  // namespace ombrel::cli
