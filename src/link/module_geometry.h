// The memory geometry that identification derives from the PnP byte.
#pragma once

#include <cstdint>

namespace ombrel::link {

struct ModuleGeometry {
  int32_t dataWidth = 0;     // bits per word: 0, 1, 2, 4, 8, 16, 32 or 64
  int32_t addressWidth = 0;  // address bits, 0 to 31
  int64_t wordCount = 0;     // 2^addressWidth; 64 bits so that 2^31 is exact
  int32_t lastAddress = 0;   // wordCount - 1
};

// Written by IdentifyModule once per run, read by everything after it. Each
// thread's own: a board of the library brings its module's for the call.
extern constinit thread_local ModuleGeometry moduleGeometry;

// Geometry for a PnP byte: bits 0-2 the data width code, bits 3-7 the
// address width.
ModuleGeometry GeometryFromPnp(uint8_t pnpByte);

// Widest word the memory commands and frames carry: one byte.
inline constexpr int32_t kWidestWord = 8;
// Address width whose word count no signed 32-bit count holds.
inline constexpr int32_t kUnsupportedAddressWidth = 31;

// Why the memory commands cannot serve the module (words wider than eight
// bits, or 2^31 of them), or nullptr when they can.
const char* UnsupportedGeometryReason(const ModuleGeometry& geometry);

// Throws RunFailure when the memory commands cannot serve moduleGeometry.
void RequireSupportedModule();

}  // namespace ombrel::link
