// Our runs on one device take turns on the device node itself.
#pragma once

#include <string>

namespace ombrel::port {

// Holds a lock on one byte (`slot`: 0, or an adapter's channel) of the
// device node `path`, from construction to destruction, taken on an open of
// its own. Every name of the node is one inode, and only a user who may open
// the device can hold the lock: no file in a shared folder stands in for
// it, which any user could plant or replace. The lock belongs to the open
// (an open file description lock), so that other opens of the node by this
// run, and their closing, leave it be. A run that finds it taken waits with
// the notice of WaitForTurn, naming `portName`; a signal while waiting
// throws RunFailure (128 + N). Other failures throw RunFailure, naming the
// node.
class DeviceTurn {
 public:
  DeviceTurn(const std::string& path, int slot, const std::string& portName);
  ~DeviceTurn();
  DeviceTurn(const DeviceTurn&) = delete;
  DeviceTurn& operator=(const DeviceTurn&) = delete;

  // The descriptor that holds the lock, for a caller that checks it is the
  // node it meant.
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace ombrel::port
