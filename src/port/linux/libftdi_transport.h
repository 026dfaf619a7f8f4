// The FTDI adapter transport on Linux: one channel opened through libftdi1
// (and libusb-1.0 under it).
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "port/ftdi/ftdi_transport.h"

struct ftdi_context;
struct libusb_transfer;
struct libusb_device;

namespace ombrel::port::ftdi {

// Owns a libftdi context whose device is open and claimed. The kernel's
// ftdi_sio is detached when the channel is opened and not given back. The stream runs on libusb's
// asynchronous transfers on the device libftdi opened: up to kSendsInFlight writes under way and,
// while answers are owed, as many reads posted as they fill (kReadsInFlight at most, about
// kPostedAnswerBytes), whose packets are taken in order as they complete; the events are handled in
// this thread, while it sends and while it waits. Cancelled transfers are waited for, so none
// completes into a buffer that is gone.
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
  void Send(std::span<const uint8_t> bytes, size_t answers) override;
  size_t Receive(std::span<uint8_t> into, std::chrono::milliseconds timeout) override;
  size_t AnswersInFlight(size_t chipBuffer) const override {
    return chipBuffer + kPostedAnswerBytes;
  }
  void Abandon() override;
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
  void Open(libusb_device* device, int channel);
  // Throws when libftdi's `result` is an error, naming what was done.
  void Check(int result, const char* what) const;
  // The message of a failed `what` ("read from"): the driver's `error`,
  // or that the adapter is gone, when it has left the bus.
  std::string Failure(const std::string& what, const std::string& error) const;
  bool Gone() const;

  static constexpr size_t kSendsInFlight = 32;
  static constexpr size_t kReadsInFlight = 8;
  // One asynchronous transfer and the buffer it moves.
  struct Transfer {
    libusb_transfer* transfer = nullptr;
    std::vector<uint8_t> bytes;
    bool done = false;
  };
  // Runs libusb's events for at most `wait`, then takes what completed.
  void HandleEvents(std::chrono::milliseconds wait);
  void TakeCompleted();
  void TakeAnswers(const Transfer& read);
  void PostReads();
  void Submit(Transfer& transfer, unsigned char endpoint, size_t length);
  void Cancel(std::deque<Transfer>& transfers);
  // Before a blocking exchange: the writes done, no read left posted.
  void SettleStream();

  ftdi_context* context_;
  std::string name_;
  std::string node_;
  std::deque<Transfer> sends_;
  std::deque<Transfer> reads_;
  size_t expected_ = 0;  // answers owed and not yet come
  std::deque<uint8_t> received_;
};

}  // namespace ombrel::port::ftdi
