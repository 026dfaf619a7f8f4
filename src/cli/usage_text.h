// The usage text and the version line.
#pragma once

namespace ombrel::cli {

void PrintUsage();
void PrintVersion();

}  // namespace ombrel::cli
