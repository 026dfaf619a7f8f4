// The leading --port=PORT option and OMBREL_PORT: which parallel port to use.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "port/port_request.h"

namespace ombrel::cli {

struct PortOption {
  port::PortRequest request;
  int firstCommandArgument = 1;  // index of the command option in argv
};

// Reads a leading --port=PORT from argv (passing over --verify), else PORT from `environment` (the
// value of OMBREL_PORT, nullptr when unset). With neither the request is the
// default, at `defaultBase`. A malformed PORT, an empty OMBREL_PORT and a
// second --port throw RunFailure with the usage status; nothing is opened.
PortOption ReadPortOption(int argc, const char* const* argv, const char* environment,
                          uint32_t defaultBase);

// PORT in one of its forms: "/dev/parport1", "parport1", "0x278". `source`
// names where it came from in the message ("--port", "OMBREL_PORT").
port::PortRequest ParsePort(std::string_view text, std::string_view source);

// The leading option of the front end that asks for a read-back.
inline constexpr std::string_view kVerifyOption = "--verify";

// The program name, the front end's leading options before argv[first]
// (--verify, which may come before --port), argv[first] and all after it,
// then a null pointer: the argument vector of the front end.
std::vector<char*> CommandArguments(int argc, char** argv, int first);

}  // namespace ombrel::cli
