// The FTDI adapter transport on Windows: one channel opened through FTDI's
// D2XX library.
#pragma once

#include <memory>
#include <string>

#include "port/ftdi/ftdi_transport.h"
#include "port/windows/d2xx_library.h"

namespace ombrel::port::ftdi {

// Owns an open D2XX handle, closed by the destructor. D2XX takes the
// packets' status bytes off itself and waits for reads as its read
// timeout allows.
class D2xxTransport : public FtdiTransport {
 public:
  // Opens the channel whose D2XX serial number is `serial` ("FT6ZQ1ABA"
  // for channel A of an FT2232H). `name` is the adapter as messages give
  // it. Throws RunFailure.
  D2xxTransport(std::shared_ptr<const d2xx::D2xxLibrary> library, const std::string& serial,
                std::string name);
  // Opens the chip at D2XX's location id `locationId`: one without a serial.
  D2xxTransport(std::shared_ptr<const d2xx::D2xxLibrary> library, DWORD locationId,
                std::string name);
  ~D2xxTransport() override;
  D2xxTransport(const D2xxTransport&) = delete;
  D2xxTransport& operator=(const D2xxTransport&) = delete;

  void Write(std::span<const uint8_t> bytes) override;
  void Read(std::span<uint8_t> into) override;
  // D2XX's driver reads from the chip all the time into a buffer of its own
  // (at least one in transfer), so a write that blocks until the bytes are
  // out is a stream: the answers are taken off the chip while it goes on.
  // A chip held in a wait takes no commands: the write runs out its timeout
  // with bytes left, and nothing more is written until the chip is purged;
  // the answers that stop show the stream the wait, as on Linux.
  void Send(std::span<const uint8_t> bytes, size_t answers) override;
  size_t Receive(std::span<uint8_t> into, std::chrono::milliseconds timeout) override;
  size_t AnswersInFlight(size_t chipBuffer) const override { return chipBuffer + inBytes_; }
  void Abandon() override { held_ = false; }
  size_t ReadAvailable(std::span<uint8_t> into) override;
  void SetBitMode(uint8_t outputs, BitMode mode) override;
  uint16_t ReadEepromWord(uint8_t address) override;
  uint8_t ReadPins() override;
  void SetLatencyTimer(uint8_t milliseconds) override;
  void SetUsbParameters(uint32_t inBytes, uint32_t outBytes) override;
  void SetBitBangRate(int baud) override;
  void Purge() override;
  std::string Describe() const override { return name_; }

 private:
  // Takes the handle OpenEx gave with `opened`, or throws.
  void Opened(d2xx::Status opened);
  // Throws when D2XX's `status` is an error, naming what was done.
  void Check(d2xx::Status status, const char* what) const;

  std::shared_ptr<const d2xx::D2xxLibrary> library_;
  d2xx::Handle handle_ = nullptr;
  std::string name_;
  size_t inBytes_ = 4096;  // the driver's in transfer size
  bool held_ = false;      // a write ran out its timeout: the chip takes nothing
};

}  // namespace ombrel::port::ftdi
