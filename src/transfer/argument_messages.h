// Messages on standard error that go with refused "-r" and "-w" arguments.
#pragma once

#include <string_view>

namespace ombrel::transfer {

// One-line hint for a wrong number of arguments; returns the usage status.
int WrongArgumentCount(std::string_view option);

// Notes on standard error an address argument that held no number.
void NoteMissingNumber(std::string_view argument);

}  // namespace ombrel::transfer
