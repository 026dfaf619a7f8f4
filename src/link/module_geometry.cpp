// The memory geometry that identification derives from the PnP byte.
#include "link/module_geometry.h"

#include <cmath>

#include "common/run_failure.h"

namespace ombrel::link {

constinit thread_local ModuleGeometry moduleGeometry;

ModuleGeometry GeometryFromPnp(uint8_t pnpByte) {
  const int code = pnpByte & 0x07;
  ModuleGeometry geometry;
  // Computed in double precision and truncated: code 0 gives 0.5, so 0.
  geometry.dataWidth = static_cast<int32_t>(std::pow(2.0, code - 1));
  geometry.addressWidth = pnpByte >> 3;
  geometry.wordCount = static_cast<int64_t>(std::pow(2.0, geometry.addressWidth));
  geometry.lastAddress = static_cast<int32_t>(geometry.wordCount - 1);
  return geometry;
}

const char* UnsupportedGeometryReason(const ModuleGeometry& geometry) {
  if (geometry.dataWidth > kWidestWord) {
    return "the module reports words wider than 8 bits, which this tool cannot carry "
           "(a read frame returns at most 8 bits); no frame was sent";
  }
  if (geometry.addressWidth >= kUnsupportedAddressWidth) {
    return "the module reports an address width of 31 bits (2^31 words), which this tool "
           "does not support; no frame was sent";
  }
  return nullptr;
}

void RequireSupportedModule() {
  if (const char* reason = UnsupportedGeometryReason(moduleGeometry)) throw RunFailure(reason);
}

}  // namespace ombrel::link
