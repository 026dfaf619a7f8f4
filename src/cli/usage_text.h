// The usage text and the version line.
#pragma once

namespace ombrel::cli {

void PrintUsage();
void PrintVersion();

// A line of the program's own, in the usage text's layout, shown before its
// note ("--sim-help ..." for the simulator); nullptr for none.
void SetProgramUsageLine(const char* line);

}  // namespace ombrel::cli
