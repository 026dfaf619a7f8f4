// PnP bytes that fit no module a board can have, and the note that says so.
#include "link/pnp_plausibility.h"

#include <cstdio>

#include "common/notice.h"
#include "link/module_geometry.h"

namespace ombrel::link {
namespace {

constexpr const char* kDataInLine = "the data-in line (status bit 5, pin 12)";

}  // namespace

std::string ImplausiblePnpReason(uint8_t pnpByte) {
  // Every sample 0 or every sample 1: the line did not move at all.
  if (pnpByte == 0x00) return std::string(kDataInLine) + " may be stuck at 0";
  if (pnpByte == 0xFF) return std::string(kDataInLine) + " may be stuck at 1";
  const ModuleGeometry geometry = GeometryFromPnp(pnpByte);
  if (geometry.dataWidth == 0) return "its words would have 0 bits (data width code 0)";
  if (geometry.addressWidth >= kUnsupportedAddressWidth) {
    return "its memory would have 2^31 words (31 address bits)";
  }
  return {};
}

void NoteImplausiblePnp(uint8_t pnpByte) {
  const std::string reason = ImplausiblePnpReason(pnpByte);
  if (reason.empty()) return;
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", pnpByte);
  Notice("the PnP byte " + std::string(hex) + " fits no module: " + reason);
}

}  // namespace ombrel::link
