// Messages on standard error that go with refused arguments and files of the memory commands.
#pragma once

#include <string>
#include <string_view>

namespace ombrel::transfer {

// One-line hint for a wrong number of arguments; returns the usage status.
int WrongArgumentCount(std::string_view option);

// Notes on standard error an address argument that held no number.
void NoteMissingNumber(std::string_view argument);

// Why `fileName` could not be opened (`error` is the errno of the open),
// after the command's own line on standard output.
void NoteOpenFailure(const std::string& fileName, int error);

// A file argument given without its leading '-' ("back.bin").
void NoteFileArgumentWithoutDash(std::string_view argument);

}  // namespace ombrel::transfer
