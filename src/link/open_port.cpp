// The port that every Wire of a thread reaches: installed by the front end, a test or a board.
#include "link/open_port.h"

#include <algorithm>

namespace ombrel::link {
namespace {

// Each thread's own: a board of the library brings its port for the call.
thread_local std::unique_ptr<OpenPort> openPort;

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

void SwapOpenPort(std::unique_ptr<OpenPort>& other) {
  openPort.swap(other);
}

}  // namespace ombrel::link
