// A parallel port claimed through the kernel's ppdev driver.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "port/linux/device_turn.h"
#include "port/linux/parallel_port_list.h"

namespace ombrel::port {

// Holds /dev/parportN open and claimed from Open until destruction. No
// PPEXCL, which would fail while the lp driver is loaded, and never a mode
// change or negotiation: those drive the acknowledge line.
//
// PPCLAIM is never called while the kernel lists a holder of the port: a
// claim that waits sits on the port's wait list, and the holder's release
// then hands the port over inside the kernel, a path that can lock a
// machine up (the IRQ of the port's control write spins on a lock the
// handover holds). Our own runs take turns on the device node first (a
// DeviceTurn), so that they never meet there; a holder outside them is
// polled every 20 ms.
class PpdevDevice {
 public:
  explicit PpdevDevice(std::string procFolder = kParportProcFolder)
      : procFolder_(std::move(procFolder)) {}
  ~PpdevDevice();
  PpdevDevice(const PpdevDevice&) = delete;
  PpdevDevice& operator=(const PpdevDevice&) = delete;

  // Opens `path`, which must be a ppdev device node, and claims the port:
  // first waits for another run of ours on the device (the notice of
  // WaitForTurn, naming the path), then for the kernel to list no holder
  // ("waiting for /dev/parport1, held by lp"). 0, or the errno of the open
  // or the claim; ENODEV when the opened node is not ppdev's, or not the
  // one the turn was taken on. A signal while waiting, and a turn that
  // cannot be taken, throw RunFailure (128 + N, or 1).
  int Open(const std::string& path);
  bool isOpen() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  uint8_t ReadData();
  void WriteData(uint8_t value);
  uint8_t ReadStatus();

 private:
  [[noreturn]] void Fail(const char* request);
  int OpenNode();
  int TakeTurn();
  int ClaimWhenFree();
  int Claim();
  std::string WaitingFor() const;
  void Close();

  std::string procFolder_;
  std::string path_;
  // An open of its own, which a claim cut short does not close; released
  // after the claim, so that the next run never finds us listed.
  std::unique_ptr<DeviceTurn> turn_;
  unsigned long device_ = 0;  // the node's device number
  unsigned portNumber_ = 0;   // the N of parportN: the node's minor number
  std::string holder_;        // the holder the kernel listed last, if any
  int fd_ = -1;
  bool claimed_ = false;
};

// Major number of ppdev's character devices, /dev/parportN.
inline constexpr unsigned kPpdevMajor = 99;

// Why the node at `path` is not a ppdev device ("a regular file", "a
// character device of major 1, where ppdev's have 99"), from what stat
// gave; "" when it is one.
std::string NotPpdevReason(unsigned mode, unsigned major);

// Name (or, without a group database, number) of the group that owns
// `path`; "" when it cannot be looked at.
std::string GroupOwning(const std::string& path);

}  // namespace ombrel::port
