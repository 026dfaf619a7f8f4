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
  // Opens `device` on channel `channel` (0 for A) and then owns `context`.
  // `name` is the adapter as messages give it. Throws RunFailure, leaving
  // `context` to the caller, who frees its device list first: libusb's
  // references die with the context.
  LibftdiTransport(ftdi_context* context, libusb_device* device, int channel, std::string name);
  ~LibftdiTransport() override;
  LibftdiTransport(const LibftdiTransport&) = delete;
  LibftdiTransport& operator=(const LibftdiTransport&) = delete;

  void Write(std::span<const uint8_t> bytes) override;
  void Read(std::span<uint8_t> into) override;
  void SetBitMode(uint8_t outputs, BitMode mode) override;
  uint8_t ReadPins() override;
  void SetLatencyTimer(uint8_t milliseconds) override;
  void SetUsbParameters(uint32_t inBytes, uint32_t outBytes) override;
  void SetBaudRate(int baud) override;
  void Purge() override;
  std::string Describe() const override { return name_; }

 private:
  void Open(libusb_device* device, int channel);
  // Throws when libftdi's `result` is an error, naming what was done.
  void Check(int result, const char* what) const;
  // The message of a failed `what` ("read from"): the driver's `error`,
  // or that the adapter is gone, when it has left the bus.
  std::string Failure(const std::string& what, const std::string& error) const;
  bool Gone() const;

  ftdi_context* context_;
  std::string name_;
  std::string node_;
};

}  // namespace ombrel::port::ftdi
