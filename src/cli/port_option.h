// The leading --port=PORT option and OMBREL_PORT: which parallel port to use.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "cli/leading_options.h"
#include "port/port_request.h"

namespace ombrel::cli {

struct PortOption {
  port::PortRequest request;
  int firstCommandArgument = 1;  // index of the command option in argv
};

// Reads the leading options of argv and takes their --port=PORT, else PORT
// from `environment` (the value of OMBREL_PORT, nullptr when unset). With
// neither the request is the default, at `defaultBase`. A malformed PORT, an
// empty OMBREL_PORT and a second --port throw RunFailure with the usage
// status; nothing is opened.
PortOption ReadPortOption(int argc, const char* const* argv, const char* environment,
                          uint32_t defaultBase);

// The port that `options` name, else the one of `environment`, else the
// default at `defaultBase`.
port::PortRequest ChosenPort(const LeadingOptions& options, const char* environment,
                             uint32_t defaultBase);

// The leading option's row: --port=PORT taken into the options.
void TakePortOption(const GivenOption& given, LeadingOptions& options);

// The usage text's words for PORT on this platform; a constant, so that the
// leading options' table is one before any other static is made.
#ifdef _WIN32
inline constexpr const char* kPortUsage = "use that port: LPT1, an I/O base such as 0x278, or ftdi";
#else
inline constexpr const char* kPortUsage =
    "use that port: /dev/parport1, parport1, 0x278, ftdi, or gpio";
#endif

// PORT in one of its forms: "/dev/parport1", "parport1", "0x278". `source`
// names where it came from in the message ("--port", "OMBREL_PORT").
port::PortRequest ParsePort(std::string_view text, std::string_view source);

}  // namespace ombrel::cli
