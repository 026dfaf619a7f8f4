// The port layer: routes register accesses to the installed backend.
#include "link/port_io.h"

#include <cstdio>

#include "link/port_bits.h"
#include "link/run_failure.h"

namespace ombrel::link {
namespace {

std::unique_ptr<PortBackend> installedBackend;
bool backendOpen = false;

PortBackend& OpenBackend() {
  if (!installedBackend) throw RunFailure("no port backend is installed");
  if (!backendOpen) {
    installedBackend->Open();
    backendOpen = true;
  }
  return *installedBackend;
}

[[noreturn]] void RefuseAddress(uint32_t port, uint32_t base) {
  char text[96];
  std::snprintf(text, sizeof text, "port %x is not the data (%x) or status (%x) register", port,
                base, base + kStatusOffset);
  throw RunFailure(text);
}

}  // namespace

void InstallPortBackend(std::unique_ptr<PortBackend> backend) {
  installedBackend = std::move(backend);
  backendOpen = false;
}

void MarkOperation(const char* name) {
  if (installedBackend) installedBackend->MarkOperation(name);
}

uint8_t DlPortReadPortUchar(uint32_t port) {
  PortBackend& backend = OpenBackend();
  const uint32_t base = backend.Base();
  if (port == base + kStatusOffset) return backend.ReadStatus();
  if (port == base) return backend.ReadData();
  RefuseAddress(port, base);
}

void DlPortWritePortUchar(uint32_t port, uint8_t value) {
  PortBackend& backend = OpenBackend();
  // The status register is read-only and base + 2 is never touched.
  if (port != backend.Base()) RefuseAddress(port, backend.Base());
  backend.WriteData(value);
}

}  // namespace ombrel::link
