// The FTDI adapter transport on Linux, through libftdi1.
#include "port/linux/libftdi_transport.h"

#include <ftdi.h>
#include <libusb.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "common/run_failure.h"

namespace ombrel::port::ftdi {
namespace {

constexpr int kTimeoutMilliseconds = 1000;
// Long enough for a few status packets at the shortest latency timer.
constexpr std::chrono::milliseconds kShortWait{20};
constexpr const char* kReplug = "; check the cable, unplug the adapter and plug it in again";
constexpr const char* kGone =
    ": the adapter is gone from the USB (unplugged, or its cable or hub let go of it); plug it in "
    "and start the run again";
// A look at a device that answers takes a millisecond; a gone one is
// refused at once. The hub sees a pulled device go within a few hundred.
constexpr int kLookMilliseconds = 100;
constexpr std::chrono::milliseconds kGoneLookTime{700};
constexpr std::chrono::milliseconds kLookPause{20};

// "/dev/bus/usb/001/002": the node the kernel removes when the device leaves.
std::string NodeOf(libusb_device* device) {
  std::array<char, 32> node{};
  std::snprintf(node.data(), node.size(), "/dev/bus/usb/%03d/%03d", libusb_get_bus_number(device),
                libusb_get_device_address(device));
  return node.data();
}

}  // namespace

LibftdiTransport::LibftdiTransport(ftdi_context* context, libusb_device* device, int channel,
                                   std::string name)
    : context_(context), name_(std::move(name)), node_(NodeOf(device)) {
  Open(device, channel);
}

void LibftdiTransport::Open(libusb_device* device, int channel) {
  // ftdi_sio is not given the chip back at the close: no tty appears for a
  // modem manager, brltty or a terminal to open until it is plugged in again.
  context_->module_detach_mode = AUTO_DETACH_SIO_MODULE;
  ftdi_set_interface(context_, channel == 1 ? INTERFACE_B : INTERFACE_A);
  const int result = ftdi_usb_open_dev(context_, device);
  if (result < 0 && Gone()) throw RunFailure("cannot open " + name_ + kGone);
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
  // Closing releases the interface and leaves it without a driver.
  Abandon();
  ftdi_usb_close(context_);
  ftdi_free(context_);
}

void LibftdiTransport::Check(int result, const char* what) const {
  if (result < 0) throw RunFailure(Failure(what, ftdi_get_error_string(context_)));
}

std::string LibftdiTransport::Failure(const std::string& what, const std::string& error) const {
  if (Gone()) return "cannot " + what + " " + name_ + kGone;
  return "cannot " + what + " " + name_ + ": " + error + kReplug;
}

// The kernel removes the node as the device leaves, and refuses every
// request on a handle of a device no longer attached. A transfer cut by a
// pull fails before the hub has seen the device go: while the device
// neither answers nor is known to be gone, it is looked at again.
bool LibftdiTransport::Gone() const {
  const auto deadline = std::chrono::steady_clock::now() + kGoneLookTime;
  for (;;) {
    if (access(node_.c_str(), F_OK) != 0 && errno == ENOENT) return true;
    if (context_->usb_dev == nullptr) return false;
    // A standard request to the device: direction in, type and recipient 0.
    constexpr uint8_t kStandardToDevice = LIBUSB_ENDPOINT_IN;
    std::array<unsigned char, 2> status{};
    const int result = libusb_control_transfer(
        context_->usb_dev, kStandardToDevice, LIBUSB_REQUEST_GET_STATUS, 0, 0, status.data(),
        static_cast<uint16_t>(status.size()), kLookMilliseconds);
    if (result == LIBUSB_ERROR_NO_DEVICE) return true;
    if (result >= 0 || std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(kLookPause);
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

uint16_t LibftdiTransport::ReadEepromWord(uint8_t address) {
  unsigned short word = 0;
  Check(ftdi_read_eeprom_location(context_, address, &word), "read the EEPROM of");
  return word;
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
