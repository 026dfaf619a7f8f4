// The console calls of the progress line, one file per platform.
#pragma once

#include <cstdio>

namespace ombrel {

// Whether standard error is a terminal (a console window on Windows).
bool ErrorStreamIsConsole();

// Returns the cursor to the start of the line on `stream` and clears the
// `length` characters written there since.
void EraseConsoleLine(std::FILE* stream, int length);

}  // namespace ombrel
