// The port layer: routes register accesses to the installed backend.
#include "link/port_io.h"

#include <cstdio>

#include "common/run_failure.h"
#include "link/port_bits.h"

namespace ombrel::link {
namespace {

PortOpener installedOpener;
std::unique_ptr<port::PortBackend> openBackend;
const char* pendingMark = nullptr;  // an operation named before the port opened

port::PortBackend& Backend() {
  if (!openBackend) {
    if (!installedOpener) throw RunFailure("no port backend is installed");
    openBackend = installedOpener();
    if (pendingMark != nullptr) openBackend->MarkOperation(pendingMark);
    pendingMark = nullptr;
  }
  return *openBackend;
}

[[noreturn]] void RefuseAddress(uint32_t port, uint32_t base) {
  char text[96];
  std::snprintf(text, sizeof text, "port %x is not the data (%x) or status (%x) register", port,
                base, base + kStatusOffset);
  throw RunFailure(text);
}

}  // namespace

void InstallPortOpener(PortOpener opener) {
  openBackend.reset();
  pendingMark = nullptr;
  installedOpener = std::move(opener);
}

void InstallPortBackend(std::unique_ptr<port::PortBackend> backend) {
  InstallPortOpener(nullptr);
  openBackend = std::move(backend);
}

std::string DescribePort() {
  return openBackend ? openBackend->Describe() : "";
}

void MarkOperation(const char* name) {
  if (openBackend) {
    openBackend->MarkOperation(name);
  } else {
    pendingMark = name;
  }
}

uint8_t DlPortReadPortUchar(uint32_t port) {
  port::PortBackend& backend = Backend();
  const uint32_t base = backend.Base();
  if (port == base + kStatusOffset) return backend.ReadStatus();
  if (port == base) return backend.ReadData();
  RefuseAddress(port, base);
}

void DlPortWritePortUchar(uint32_t port, uint8_t value) {
  port::PortBackend& backend = Backend();
  // The status register is read-only and base + 2 is never touched.
  if (port != backend.Base()) RefuseAddress(port, backend.Base());
  backend.WriteData(value);
}

}  // namespace ombrel::link
