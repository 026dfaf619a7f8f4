// Module identification: the PnP byte exchange and the geometry report.
#pragma once

#include <cstdint>

namespace ombrel::link {

// Asks the module for its PnP byte and fills moduleGeometry; prints the
// geometry report when verbose is not 0.
void IdentifyModule(int verbose, uint32_t base);

// The five lines of the geometry report for moduleGeometry.
void PrintGeometryReport();

}  // namespace ombrel::link
