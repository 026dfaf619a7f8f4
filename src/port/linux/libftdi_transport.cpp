// The FTDI adapter transport on Linux, through libftdi1.
#include "port/linux/libftdi_transport.h"

#include <ftdi.h>

#include <chrono>

#include "common/run_failure.h"

namespace ombrel::port::ftdi {
namespace {

constexpr int kTimeoutMilliseconds = 1000;
// Long enough for a few status packets at the shortest latency timer.
constexpr std::chrono::milliseconds kShortWait{20};
constexpr const char* kReplug = "; check the cable, unplug the adapter and plug it in again";

}  // namespace

LibftdiTransport::LibftdiTransport(ftdi_context* context, libusb_device* device, int channel,
                                   std::string name)
    : context_(context), name_(std::move(name)) {
  try {
    Open(device, channel);
  } catch (...) {
    ftdi_free(context_);
    throw;
  }
}

void LibftdiTransport::Open(libusb_device* device, int channel) {
  context_->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
  ftdi_set_interface(context_, channel == 1 ? INTERFACE_B : INTERFACE_A);
  const int result = ftdi_usb_open_dev(context_, device);
  if (result == -5) {
    throw RunFailure("cannot claim " + name_ +
                     ": another program holds it (the kernel's own driver is detached for a "
                     "run, so it is another user-space program); end that program and try again");
  }
  if (result < 0) {
    throw RunFailure("cannot open " + name_ + ": " + ftdi_get_error_string(context_) + kReplug);
  }
  context_->usb_read_timeout = kTimeoutMilliseconds;
  context_->usb_write_timeout = kTimeoutMilliseconds;
}

LibftdiTransport::~LibftdiTransport() {
  // Closing releases the interface; libusb then gives ftdi_sio back.
  Abandon();
  ftdi_usb_close(context_);
  ftdi_free(context_);
}

void LibftdiTransport::Check(int result, const char* what) const {
  if (result < 0) {
    throw RunFailure("cannot " + std::string(what) + " " + name_ + ": " +
                     ftdi_get_error_string(context_) + kReplug);
  }
}

void LibftdiTransport::Write(std::span<const uint8_t> bytes) {
  SettleStream();
  while (!bytes.empty()) {
    const int written = ftdi_write_data(context_, bytes.data(), static_cast<int>(bytes.size()));
    Check(written, "write to");
    if (written == 0) throw RunFailure(name_ + " took none of the bytes sent to it" + kReplug);
    bytes = bytes.subspan(static_cast<size_t>(written));
  }
}

void LibftdiTransport::Read(std::span<uint8_t> into) {
  SettleStream();
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMilliseconds);
  size_t got = 0;
  while (got < into.size()) {
    const int read =
        ftdi_read_data(context_, into.data() + got, static_cast<int>(into.size() - got));
    Check(read, "read from");
    got += static_cast<size_t>(read);
    if (read == 0 && std::chrono::steady_clock::now() > deadline) {
      throw RunFailure(name_ + " sent " + std::to_string(got) + " of the " +
                       std::to_string(into.size()) + " bytes it owed within a second" + kReplug);
    }
  }
}

size_t LibftdiTransport::ReadAvailable(std::span<uint8_t> into) {
  const auto deadline = std::chrono::steady_clock::now() + kShortWait;
  size_t got = 0;
  while (got < into.size() && std::chrono::steady_clock::now() < deadline) {
    const int read =
        ftdi_read_data(context_, into.data() + got, static_cast<int>(into.size() - got));
    // libftdi reports a read that timed out as a failed one: nothing came.
    if (read < 0) break;
    got += static_cast<size_t>(read);
  }
  return got;
}

void LibftdiTransport::SetBitMode(uint8_t outputs, BitMode mode) {
  Check(ftdi_set_bitmode(context_, outputs, static_cast<unsigned char>(mode)),
        "set the bit mode of");
}

uint8_t LibftdiTransport::ReadPins() {
  unsigned char pins = 0;
  Check(ftdi_read_pins(context_, &pins), "read the pins of");
  return pins;
}

void LibftdiTransport::SetLatencyTimer(uint8_t milliseconds) {
  Check(ftdi_set_latency_timer(context_, milliseconds), "set the latency timer of");
}

void LibftdiTransport::SetUsbParameters(uint32_t inBytes, uint32_t outBytes) {
  Check(ftdi_read_data_set_chunksize(context_, inBytes), "set the transfer size of");
  Check(ftdi_write_data_set_chunksize(context_, outBytes), "set the transfer size of");
}

// With bit-bang on, libftdi multiplies the rate it is given by four before
// it works out the divisor; a quarter of the baud rate gives its divisor.
void LibftdiTransport::SetBitBangRate(int baud) {
  Check(ftdi_set_baudrate(context_, baud / 4), "set the bit-bang rate of");
}

void LibftdiTransport::Purge() {
  Check(ftdi_tcioflush(context_), "purge the buffers of");
}

}  // namespace ombrel::port::ftdi
