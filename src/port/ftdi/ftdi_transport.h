// What the adapter backend needs from a driver library to talk to one chip:
// libftdi on Linux, D2XX on Windows, or the emulated chip of ombrel-sim.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace ombrel::port::ftdi {

// The chip's bit modes, as FTDI numbers them.
enum class BitMode : uint8_t {
  kReset = 0x00,
  kSyncBitBang = 0x04,
  kMpsse = 0x02,
};

// The answers a streaming transport keeps a read posted for: beyond the
// chip's buffer, what may be owed at once while bytes go on going out.
inline constexpr size_t kPostedAnswerBytes = 32 * 1024;

// One opened channel of a chip. Every call throws RunFailure with a message
// that names the adapter when the driver reports an error; the destructor
// closes the channel.
class FtdiTransport {
 public:
  virtual ~FtdiTransport() = default;
  // Sends every byte, in as many transfers as the driver needs.
  virtual void Write(std::span<const uint8_t> bytes) = 0;
  // Fills `into` with exactly that many data bytes from the chip (the two
  // status bytes of each packet taken off), waiting as long as the driver's
  // read timeout allows; throws when they do not all come.
  virtual void Read(std::span<uint8_t> into) = 0;

  // The stream: bytes handed on in order, several transfers in flight, and
  // the answers they owe gathered as they arrive.
  // Hands `bytes` on after everything sent before, `answers` the bytes the
  // chip will send back for them. Returns before the transfer is done where
  // the driver keeps transfers in flight; waits, reading meanwhile, while
  // as many as it keeps are under way.
  virtual void Send(std::span<const uint8_t> bytes, size_t answers) = 0;
  // Fills `into` with the next answers as they come, waiting at most
  // `timeout` for the rest: how many came. Throws on a driver error only.
  virtual size_t Receive(std::span<uint8_t> into, std::chrono::milliseconds timeout) = 0;
  // The stream's window: the answers that may be owed at once, the chip's
  // buffer (what it holds while nobody reads) and what the reads this
  // driver keeps posted take.
  virtual size_t AnswersInFlight(size_t chipBuffer) const = 0;
  // Gives up the transfers still under way, for a chip whose MPSSE waits
  // for a level that never came; the chip's buffers are purged after it.
  virtual void Abandon() = 0;

  // Up to into.size() data bytes, those that come within a few latency
  // periods; how many came. For asking a chip whose mode is not known.
  virtual size_t ReadAvailable(std::span<uint8_t> into) = 0;
  // `outputs` has a 1 for each pin the chip drives.
  virtual void SetBitMode(uint8_t outputs, BitMode mode) = 0;
  // One 16-bit word of the chip's EEPROM (FTDI's Read EEPROM request).
  virtual uint16_t ReadEepromWord(uint8_t address) = 0;
  // The levels of all eight low pins, read at once, outputs or not.
  virtual uint8_t ReadPins() = 0;
  virtual void SetLatencyTimer(uint8_t milliseconds) = 0;
  // The sizes of one bulk transfer each way.
  virtual void SetUsbParameters(uint32_t inBytes, uint32_t outBytes) = 0;
  // For bit-bang, once the mode is on: the baud rate whose 16-fold is the
  // byte rate, as FTDI's serial rates are given. Each transport hands it to
  // its library in the form that library takes in bit-bang mode.
  virtual void SetBitBangRate(int baud) = 0;
  // Drops whatever either buffer of the chip and the driver holds, and
  // what the driver has read ahead.
  virtual void Purge() = 0;
  // The adapter, for messages: "FT232H FT6ZQ1AB (USB 1-2)".
  virtual std::string Describe() const = 0;
};

}  // namespace ombrel::port::ftdi
