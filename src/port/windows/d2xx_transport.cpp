// The FTDI adapter transport on Windows, through D2XX.
#include "port/windows/d2xx_transport.h"

#include <algorithm>
#include <cstdint>

#include "common/run_failure.h"

namespace ombrel::port::ftdi {
namespace {

constexpr ULONG kTimeoutMilliseconds = 1000;
// Long enough for a few status packets at the shortest latency timer.
constexpr ULONG kShortWaitMilliseconds = 20;
constexpr const char* kReplug = "; check the cable, unplug the adapter and plug it in again";

}  // namespace

D2xxTransport::D2xxTransport(std::shared_ptr<const d2xx::D2xxLibrary> library,
                             const std::string& serial, std::string name)
    : library_(std::move(library)), name_(std::move(name)) {
  std::string argument = serial;
  Opened(library_->openEx(argument.data(), d2xx::kOpenBySerialNumber, &handle_));
}

// D2XX takes the location id itself in place of the pointer.
D2xxTransport::D2xxTransport(std::shared_ptr<const d2xx::D2xxLibrary> library, DWORD locationId,
                             std::string name)
    : library_(std::move(library)), name_(std::move(name)) {
  void* argument = reinterpret_cast<void*>(static_cast<uintptr_t>(locationId));
  Opened(library_->openEx(argument, d2xx::kOpenByLocation, &handle_));
}

void D2xxTransport::Opened(d2xx::Status opened) {
  if (opened == d2xx::kDeviceNotOpened) {
    throw RunFailure("cannot open " + name_ +
                     ": another program holds it; end that program and try again");
  }
  if (opened != d2xx::kOk) {
    throw RunFailure("cannot open " + name_ + ": D2XX answered " + d2xx::StatusName(opened) +
                     kReplug);
  }
  try {
    Check(library_->setTimeouts(handle_, kTimeoutMilliseconds, kTimeoutMilliseconds),
          "set the timeouts of");
  } catch (...) {
    library_->close(handle_);
    throw;
  }
}

D2xxTransport::~D2xxTransport() {
  library_->close(handle_);
}

void D2xxTransport::Check(d2xx::Status status, const char* what) const {
  if (status != d2xx::kOk) {
    throw RunFailure("cannot " + std::string(what) + " " + name_ + ": D2XX answered " +
                     d2xx::StatusName(status) + kReplug);
  }
}

void D2xxTransport::Write(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    // D2XX takes a non-const buffer that it only reads.
    void* data = const_cast<uint8_t*>(bytes.data());
    Check(library_->write(handle_, data, static_cast<DWORD>(bytes.size()), &written), "write to");
    if (written == 0) throw RunFailure(name_ + " took none of the bytes sent to it" + kReplug);
    bytes = bytes.subspan(std::min<size_t>(written, bytes.size()));
  }
}

void D2xxTransport::Send(std::span<const uint8_t> bytes, size_t /*answers*/) {
  if (held_ || bytes.empty()) return;
  DWORD written = 0;
  void* data = const_cast<uint8_t*>(bytes.data());
  Check(library_->write(handle_, data, static_cast<DWORD>(bytes.size()), &written), "write to");
  held_ = written < bytes.size();
}

void D2xxTransport::Read(std::span<uint8_t> into) {
  DWORD got = 0;
  Check(library_->read(handle_, into.data(), static_cast<DWORD>(into.size()), &got), "read from");
  if (got < into.size()) {
    throw RunFailure(name_ + " sent " + std::to_string(got) + " of the " +
                     std::to_string(into.size()) + " bytes it owed within a second" + kReplug);
  }
}

// The timeout is the driver's, set when the channel was opened.
size_t D2xxTransport::Receive(std::span<uint8_t> into, std::chrono::milliseconds /*timeout*/) {
  DWORD got = 0;
  Check(library_->read(handle_, into.data(), static_cast<DWORD>(into.size()), &got), "read from");
  return std::min<size_t>(got, into.size());
}

size_t D2xxTransport::ReadAvailable(std::span<uint8_t> into) {
  Check(library_->setTimeouts(handle_, kShortWaitMilliseconds, kTimeoutMilliseconds),
        "set the timeouts of");
  DWORD got = 0;
  const d2xx::Status read =
      library_->read(handle_, into.data(), static_cast<DWORD>(into.size()), &got);
  Check(library_->setTimeouts(handle_, kTimeoutMilliseconds, kTimeoutMilliseconds),
        "set the timeouts of");
  Check(read, "read from");
  return std::min<size_t>(got, into.size());
}

void D2xxTransport::SetBitMode(uint8_t outputs, BitMode mode) {
  Check(library_->setBitMode(handle_, outputs, static_cast<UCHAR>(mode)), "set the bit mode of");
}

uint16_t D2xxTransport::ReadEepromWord(uint8_t address) {
  WORD word = 0;
  Check(library_->readEe(handle_, address, &word), "read the EEPROM of");
  return word;
}

uint8_t D2xxTransport::ReadPins() {
  UCHAR pins = 0;
  Check(library_->getBitMode(handle_, &pins), "read the pins of");
  return pins;
}

void D2xxTransport::SetLatencyTimer(uint8_t milliseconds) {
  Check(library_->setLatencyTimer(handle_, milliseconds), "set the latency timer of");
}

void D2xxTransport::SetUsbParameters(uint32_t inBytes, uint32_t outBytes) {
  Check(library_->setUsbParameters(handle_, inBytes, outBytes), "set the transfer size of");
  inBytes_ = inBytes;
}

// D2XX takes the baud rate as it is, in any mode.
void D2xxTransport::SetBitBangRate(int baud) {
  Check(library_->setBaudRate(handle_, static_cast<ULONG>(baud)), "set the bit-bang rate of");
}

void D2xxTransport::Purge() {
  held_ = false;
  Check(library_->purge(handle_, d2xx::kPurgeRx | d2xx::kPurgeTx), "purge the buffers of");
}

}  // namespace ombrel::port::ftdi
