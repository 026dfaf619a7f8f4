// An FTDI chip as the USB host sees it, with the board behind its pins.
//
// For ombrel-sim and the tests, and for a program that presents the chip as
// a real USB device (a FunctionFS gadget): hand it the bytes of each bulk-out
// transfer (BulkOut, which takes what the chip's buffer has room for), ask
// it for each bulk-in packet (BulkIn: the chip's two status bytes, then up to
// maxPacket() - 2 data bytes), and pass it FTDI's vendor control requests
// (Control; bmRequestType 0x40 or 0xC0, wIndex the interface). One emulator
// is one channel: an FT2232H gadget makes one per interface. The board is
// any port backend: its data register takes the levels of the output pins,
// its status register drives the input pins, through the wiring of
// port/ftdi/ftdi_wiring.h.
//
// As the silicon behaves: a pin neither side drives floats at 1 (the chip's
// pull-up); until a bit mode is set the pins have their UART functions, and
// the UART's outputs drive (TXD idles high, RTS# and DTR# are high while not
// asserted, and the ACBUS pins the UART uses); a pin the chip drives while
// the module drives it too ends the run (RunFailure naming both); answers
// and commands have the chip's buffers, and a chip whose answer buffer is
// full takes no more commands; only opcodes with bit 7 set are answered
// 0xFA and the opcode when unknown, while those below 0x80 are clocking
// commands that take their length and data; a packet that waited for the
// latency timer comes as the status bytes alone first. BulkIn does not wait:
// a gadget that gets a packet of the status bytes alone should hold it back
// latencyTimer() milliseconds, as the chip does; the emulator keeps no clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "port/ftdi/eeprom_mode.h"
#include "port/ftdi/ftdi_chip.h"
#include "port/ftdi/ftdi_wiring.h"
#include "port/port_backend.h"
#include "sim/mpsse_opcodes.h"

namespace ombrel::sim {

// FTDI's vendor requests (bRequest).
enum class FtdiRequest : uint8_t {
  // wValue 0: the SIO reset; 1: purge the commands (libftdi's TCOFLUSH),
  // 2: purge the answers (TCIFLUSH).
  kReset = 0x00,
  kSetModemControl = 0x01,  // wValue: mask << 8 | levels; DTR bit 0, RTS bit 1
  kSetFlowControl = 0x02,
  kSetBaudRate = 0x03,
  kSetData = 0x04,
  kPollModemStatus = 0x05,
  kSetLatencyTimer = 0x09,
  kGetLatencyTimer = 0x0A,
  kSetBitMode = 0x0B,  // wValue: mode << 8 | outputs
  kReadPins = 0x0C,
  kReadEeprom = 0x90,  // wIndex: the word's address
};

// Which pins the module's lines reach: the low and high pins it drives.
struct ModulePins {
  uint8_t low = port::ftdi::kLowInputs;
  uint8_t high = 0;
};

// The chip's EEPROM, and what the silicon is: an FT245R answers as an
// FT232R does but has a FIFO where the FT232R has its UART.
struct ChipEeprom {
  std::vector<uint16_t> words;  // empty: one set for UART, as modules ship
  bool ft245r = false;
};

// What the chip does when the emulator starts.
enum class ChipStart {
  // In its bit mode, driving the board's data register as it stands: where
  // an earlier run left it.
  kLeftInBitMode,
  // Just plugged in: UART mode, the board's lines at the UART's levels.
  kPoweredUp,
};

class FtdiChipEmulator {
 public:
  FtdiChipEmulator(port::ftdi::ChipKind kind, port::PortBackend& board,
                   ChipStart start = ChipStart::kLeftInBitMode, ModulePins module = {},
                   int channel = 0, ChipEeprom eeprom = {});

  // The data stage of an IN request (`length` bytes at most), or nothing.
  std::vector<uint8_t> Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                               uint16_t length);
  // Takes as many of `bytes` as the chip's command buffer has room for
  // and returns how many; 0 is a stalled chip (its USB endpoint NAKs).
  size_t BulkOut(std::span<const uint8_t> bytes);
  // The next packet. A full one as soon as the chip holds enough, what it
  // holds after Send Immediate, and otherwise what it holds when the
  // latency timer runs out, the status bytes alone the first time.
  std::vector<uint8_t> BulkIn();

  size_t maxPacket() const { return chip_.maxPacket; }
  // Whether the chip would send a packet now, without the latency timer:
  // a full one, or what Send Immediate let go.
  bool PacketReady() const {
    return answers_.size() >= chip_.maxPacket - 2 || (flush_ && !answers_.empty());
  }
  uint8_t latencyTimer() const { return latency_; }
  // A packet that waited for the latency timer comes as the status bytes
  // alone first, as the chip's timer ran out before the answers were there.
  // Off for a gadget, which holds such packets back itself.
  void SendStatusOnlyFirst(bool on) { statusOnlyFirst_ = on; }
  // Packets that waited for the latency timer.
  uint64_t latencyWaits() const { return latencyWaits_; }
  // The bit-bang byte rate the baud divisor gives, bytes a second.
  uint32_t bitBangRate() const { return bitBangRate_; }
  // A stray byte in the answer buffer, for tests of an open that must not
  // take it for an answer: left as the next mode change is made, or just
  // before the next answer.
  void StrayAnswerAtModeChange(uint8_t byte) { strayAtModeChange_ = byte; }
  void StrayAnswerBeforeNext(uint8_t byte) { strayBeforeNext_ = byte; }
  // What the SIO reset does to a bit mode, which no FTDI document says:
  // ftdi_sio.h lists what it resets, and the mode is not on the list. With
  // true it leaves the mode for UART, as a bit mode of 0 does; with false
  // (the default) it only empties the buffers, and the mode, and a wait
  // under way, go on.
  void SioResetLeavesBitMode(bool leaves) { resetLeavesBitMode_ = leaves; }
  // A Wait On I/O under way, that nothing after it runs until it ends.
  bool Waiting() const { return waitingFor_ >= 0; }

 private:
  enum class Mode { kSerial, kMpsse, kSyncBitBang };

  void RunCommands();
  // Runs a Wait On I/O at the head, or the one under way: false while the
  // MPSSE still waits.
  bool WaitOnIoDone();
  bool Gpiol1Reached(int level);
  static constexpr int kWaitSamplesPerLook = 4096;
  size_t AnswerRoom() const;
  void RunCommand(const MpsseCommand& command);
  void ShowHighPins();
  void BitBangByte(uint8_t byte);
  void EnterMode(Mode mode, uint8_t outputs);
  void SetModemControl(uint16_t value);
  // The chip's drivers changed: check them against the module's, show the
  // board the levels of its data lines.
  void DriversChanged(bool everyWrite = false);
  uint8_t LowLevels();
  uint8_t HighLevels() const;
  std::string PinName(bool high, int pin) const;
  // The low pins the chip drives out of reset: the UART's, or those of the
  // interface its EEPROM sets.
  uint8_t ResetLowOutputs() const;
  // A fight of the EEPROM's interface with the module, found as the tool
  // first moves a byte or a mode: what the tool's check is for.
  void EndRunOnEepromFight() const;
  void Answer(uint8_t byte);

  const port::ftdi::ChipTraits& chip_;
  port::PortBackend& board_;
  ModulePins module_;
  int channel_;
  std::vector<uint16_t> eeprom_;
  port::ftdi::EepromMode resetMode_;  // what the chip is out of reset
  std::string eepromFight_;           // the fight's message, while it lasts
  Mode mode_ = Mode::kSerial;
  uint8_t lowOutputs_ = 0;  // direction of the low pins: 1 drives
  uint8_t lowValue_ = 0;    // the levels it drives
  uint8_t highOutputs_ = 0;
  uint8_t highValue_ = 0;
  uint8_t latch_ = 0;  // bit-bang's output register
  bool mpsseDriven_ = false;
  bool highPinsChanged_ = false;  // set, and not yet shown to the board
  uint8_t boardNibble_ = 0;       // D0-D3 where the chip has no line for them
  uint8_t shownData_ = 0;         // the data register the board was last shown
  uint8_t latency_ = 16;
  uint32_t bitBangRate_ = 0;
  bool flush_ = false;
  bool latencyWaitShown_ = false;
  bool statusOnlyFirst_ = true;
  bool resetLeavesBitMode_ = false;
  int strayAtModeChange_ = -1;
  int strayBeforeNext_ = -1;
  uint64_t latencyWaits_ = 0;
  int waitingFor_ = -1;  // the level a Wait On I/O waits for, -1 when none does
  std::deque<uint8_t> commands_;
  std::deque<uint8_t> answers_;
};

}  // namespace ombrel::sim
