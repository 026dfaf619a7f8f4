// The FTDI adapter transport on Linux: one channel opened through libftdi1
// (and libusb-1.0 under it).
#pragma once

#include <memory>
#include <string>

#include "port/ftdi/ftdi_transport.h"

struct ftdi_context;
struct libusb_device;

namespace ombrel::port::ftdi {

// Owns a libftdi context whose device is open and claimed. The kernel's
// ftdi_sio is detached when the channel is opened and given back when it
// is closed.
class LibftdiTransport : public FtdiTransport {
 public:
  // Takes `context` and opens `device` on channel `channel` (0 for A).
  // `name` is the adapter as messages give it. Throws RunFailure.
  LibftdiTransport(ftdi_context* context, libusb_device* device, int channel, std::string name);
  ~LibftdiTransport() override;
  LibftdiTransport(const LibftdiTransport&) = delete;
  LibftdiTransport& operator=(const LibftdiTransport&) = delete;

  void Write(std::span<const uint8_t> bytes) override;
  void Read(std::span<uint8_t> into) override;
  size_t ReadAvailable(std::span<uint8_t> into) override;
  void SetBitMode(uint8_t outputs, BitMode mode) override;
  uint8_t ReadPins() override;
  void SetLatencyTimer(uint8_t milliseconds) override;
  void SetUsbParameters(uint32_t inBytes, uint32_t outBytes) override;
  void SetBitBangRate(int baud) override;
  void Purge() override;
  std::string Describe() const override { return name_; }

 private:
  void Open(libusb_device* device, int channel);
  // Throws when libftdi's `result` is an error, naming what was done.
  void Check(int result, const char* what) const;

  ftdi_context* context_;
  std::string name_;
};

}  // namespace ombrel::port::ftdi
