// The port layer: routes register accesses to the installed backend.
#include "link/port_io.h"

#include <cstdio>

#include "common/run_failure.h"

namespace ombrel::link {
namespace detail {

constexpr uint64_t kNoAddress = UINT64_MAX;

port::PortBackend* openPort = nullptr;
uint64_t openDataAddress = kNoAddress;
uint64_t openStatusAddress = kNoAddress;
bool markOperations = true;

}  // namespace detail

namespace {

PortOpener installedOpener;
std::unique_ptr<port::PortBackend> openBackend;
const char* pendingMark = nullptr;  // an operation named before the port opened

// Points the fast paths at the open backend, or at nothing.
void Publish() {
  detail::openPort = openBackend.get();
  if (openBackend) {
    detail::openDataAddress = openBackend->Base();
    detail::openStatusAddress = detail::openDataAddress + kStatusOffset;
    detail::markOperations = openBackend->MarksOperations();
  } else {
    detail::openDataAddress = detail::kNoAddress;
    detail::openStatusAddress = detail::kNoAddress;
    detail::markOperations = true;
  }
}

port::PortBackend& Backend() {
  if (!openBackend) {
    if (!installedOpener) throw RunFailure("no port backend is installed");
    openBackend = installedOpener();
    if (pendingMark != nullptr) openBackend->MarkOperation(pendingMark);
    pendingMark = nullptr;
    Publish();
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

namespace detail {

port::PortBackend& OpenPortAt(uint32_t base) {
  port::PortBackend& backend = Backend();
  if (base != backend.Base()) RefuseAddress(base, backend.Base());
  return backend;
}

// The first access, or one to neither register.
uint8_t ReadPortSlowly(uint32_t port) {
  port::PortBackend& backend = Backend();
  const uint32_t base = backend.Base();
  if (port == base + kStatusOffset) return backend.ReadStatus();
  if (port == base) return backend.ReadData();
  RefuseAddress(port, base);
}

void WritePortSlowly(uint32_t port, uint8_t value) {
  port::PortBackend& backend = Backend();
  // The status register is read-only and base + 2 is never touched.
  if (port != backend.Base()) RefuseAddress(port, backend.Base());
  backend.WriteData(value);
}

void MarkOperationNow(const char* name) {
  if (openBackend) {
    openBackend->MarkOperation(name);
  } else {
    pendingMark = name;
  }
}

}  // namespace detail

void InstallPortOpener(PortOpener opener) {
  openBackend.reset();
  pendingMark = nullptr;
  installedOpener = std::move(opener);
  Publish();
}

void InstallPortBackend(std::unique_ptr<port::PortBackend> backend) {
  InstallPortOpener(nullptr);
  openBackend = std::move(backend);
  Publish();
}

std::string DescribePort() {
  return openBackend ? openBackend->Describe() : "";
}

}  // namespace ombrel::link
