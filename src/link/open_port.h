// The port that every Wire of a thread reaches: installed by the front end, a test or a board.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "port/port_backend.h"

namespace ombrel::link {

// Steps queued for a batching backend and what they are waiting for.
struct PortBatch {
  // An operation named by MarkOperation and the step it starts at.
  struct Mark {
    size_t firstStep;
    const char* name;
    uint64_t number;  // counted from 1 since the port was opened
    int64_t address;  // the frame's memory address, or -1 where it is not known
  };
  std::vector<port::WireOp> steps;
  std::vector<uint8_t*> sampleTargets;  // one per kSample step, in order
  std::vector<uint8_t> samples;         // RunBatch's answers
  std::vector<Mark> marks;
};

// The open backend and what the wires keep about it between operations.
struct OpenPort {
  explicit OpenPort(std::unique_ptr<port::PortBackend> opened);

  std::unique_ptr<port::PortBackend> backend;
  const uint32_t base;
  const bool marksOperations;
  const bool batches;
  const size_t batchCapacity;  // at least 1 when batching
  // A batching backend's data register as last queued, or -1 until known.
  int shadowData = -1;
  uint64_t operations = 0;  // frames named so far, for the messages
  // The run of memory frames under way, for the messages: the number and
  // address of its random-access frame, whose next-word frames count on
  // from it; runFrame 0 is no run.
  uint64_t runFrame = 0;
  int64_t runAddress = 0;
  // Frames whose every access was made: for a batching backend, sent in a
  // batch that ran whole. A run cut short says from this how far it got.
  uint64_t framesDone = 0;
  uint64_t framesQueuedWhole = 0;  // a batching backend's frames queued to their end
  PortBatch batch;
};

// Makes `backend` the open port, releasing any port before it; nullptr
// leaves none.
void InstallPortBackend(std::unique_ptr<port::PortBackend> backend);

// The open port, or nullptr.
OpenPort* CurrentPort();

// Exchanges this thread's open port with `other`: how a board of the
// library brings its port to the thread for a call and takes it back.
void SwapOpenPort(std::unique_ptr<OpenPort>& other);

}  // namespace ombrel::link
