// The port that every Wire reaches: installed by the front end or a test, released at exit.
#include "link/open_port.h"

#include <algorithm>

namespace ombrel::link {
namespace {

std::unique_ptr<OpenPort> openPort;

}  // namespace

OpenPort::OpenPort(std::unique_ptr<port::PortBackend> opened)
    : backend(std::move(opened)),
      base(backend->Base()),
      marksOperations(backend->MarksOperations()),
      batches(backend->Batches()),
      batchCapacity(batches ? std::max<size_t>(backend->BatchCapacity(), 1) : 0) {}

void InstallPortBackend(std::unique_ptr<port::PortBackend> backend) {
  // The old port is released before the new one is kept.
  openPort.reset();
  if (backend) openPort = std::make_unique<OpenPort>(std::move(backend));
}

OpenPort* CurrentPort() {
  return openPort.get();
}

}  // namespace ombrel::link
