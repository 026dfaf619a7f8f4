// Module identification: the PnP byte exchange and the geometry report.
#include "link/identification.h"

#include <cinttypes>
#include <cstdio>

#include "common/console.h"
#include "link/module_geometry.h"
#include "link/pnp_plausibility.h"
#include "link/port_bits.h"
#include "link/wire.h"

namespace ombrel::link {
namespace {

constexpr int kPnpBits = 8;

// The data-in bit of a status sample moved to bit 7, ready to be shifted in.
uint8_t SampleBit(uint8_t status) {
  return static_cast<uint8_t>((status & kDataInMask) << (7 - dataInBit));
}

}  // namespace

void IdentifyModule(int verbose, uint32_t base) {
  Wire wire(base);
  wire.MarkOperation("IdentifyModule");
  const uint8_t nibble = wire.ReadData() & kNibbleMask;
  wire.Clock(nibble);
  wire.Clock(nibble + kShiftFlag + kExecuteFlag);
  uint8_t statuses[kPnpBits];
  wire.Sample(statuses[0]);
  for (int i = 1; i < kPnpBits; ++i) {
    wire.Clock(nibble);
    wire.Sample(statuses[i]);
  }
  wire.Finish(nibble);
  wire.Flush();
  // Sample i carries bit i of the PnP byte: shifting right before each
  // addition moves the first sample down to bit 0 after eight samples.
  uint8_t pnpByte = 0;
  for (const uint8_t status : statuses) {
    pnpByte = static_cast<uint8_t>((pnpByte >> 1) + SampleBit(status));
  }
  moduleGeometry = GeometryFromPnp(pnpByte);
  if (verbose != 0) PrintGeometryReport();
  NoteImplausiblePnp(pnpByte);
}

void PrintGeometryReport() {
  const ModuleGeometry& g = moduleGeometry;
  Print("An Ombrel interface module has been found connected to the parallel port.\n\n");
  Print("The PnP byte suggests these characteristics for the memory:\n");
  Print("   Data bit width = %d  Address bit width = %d\n\n", g.dataWidth, g.addressWidth);
  Print("So, the memory size is %" PRId64 "k, and\n", g.wordCount / 1024);
  Print("   the memory address range is from 0-%lx (hex)\n\n",
        static_cast<unsigned long>(static_cast<uint32_t>(g.lastAddress)));
}

}  // namespace ombrel::link
