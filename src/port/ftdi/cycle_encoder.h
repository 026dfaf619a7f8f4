// Runs of bit cycles as an FTDI chip's byte stream: MPSSE commands or
// synchronous bit-bang bytes, and the chip's answers read back as status
// registers and acknowledge checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "port/ftdi/ftdi_chip.h"
#include "port/port_backend.h"

namespace ombrel::port::ftdi {

// MPSSE commands (FTDI's AN_108).
inline constexpr uint8_t kSetLowPins = 0x80;    // value, direction: ADBUS
inline constexpr uint8_t kReadLowPins = 0x81;   // one answer byte: ADBUS
inline constexpr uint8_t kSetHighPins = 0x82;   // value, direction: ACBUS
inline constexpr uint8_t kReadHighPins = 0x83;  // one answer byte: ACBUS
inline constexpr uint8_t kLoopbackOff = 0x85;
inline constexpr uint8_t kSendImmediate = 0x87;  // answers go to the host now
// Nothing after it runs until GPIOL1 (ADBUS5, the acknowledge) is high, low.
inline constexpr uint8_t kWaitOnIoHigh = 0x88;
inline constexpr uint8_t kWaitOnIoLow = 0x89;
inline constexpr uint8_t kDivideBy5Off = 0x8A;
inline constexpr uint8_t kThreePhaseOff = 0x8D;
inline constexpr uint8_t kAdaptiveClockOff = 0x97;
inline constexpr uint8_t kBadCommand = 0xAA;        // answered 0xFA, 0xAA
inline constexpr uint8_t kSecondBadCommand = 0xAB;  // AN_135's second sync
inline constexpr uint8_t kBadCommandMark = 0xFA;

// The acknowledge line is status bit 6 (connector pin 10); on the chip it is
// ADBUS5 (ftdi_wiring.h).
inline constexpr uint8_t kAcknowledgeMask = 0x40;

// How the module's answer to one run was seen.
struct RunAnswers {
  static constexpr size_t kAllAnswered = SIZE_MAX;
  size_t failedOp = kAllAnswered;  // the first wait that never saw its level
  int wantedLevel = 0;
  // For the run's first wait for the high level (the first that waits for
  // the module to follow an edge): how many reads came before the one that
  // saw it (0 when the first did), or -1 when there was none or it failed.
  int firstRiseReadsBefore = -1;
  // Where the answers stopped: the first step whose answer did not come
  // (the run's length when only a read after its steps is missing), and
  // the first wait after the last answer before it (MPSSE).
  size_t missingAt = kAllAnswered;
  size_t waitBeforeMissing = kAllAnswered;
};

// Turns steps into bytes and answers into statuses, for one line mode. In
// MPSSE a wait is Wait On I/O on GPIOL1: the chip itself holds everything
// after it until the acknowledge shows the level, one byte out and none
// back, and `polls` means nothing; a module that never answers leaves the
// answers after the wait missing. In bit-bang a wait is `polls` reads of
// the inputs, the write after it goes only once they are done, and it
// counts as answered when any of them shows its level; so `polls` reads is
// the least time a level stands before the next write.
// No command here touches a line other than by setting the data lines:
// MPSSE's clocking commands would pulse TCK, which is ADBUS0, the shift flag.
class CycleEncoder {
 public:
  explicit CycleEncoder(LineMode mode) : mode_(mode) {}

  // Answer bytes the chip sends for one step, and the bytes sent for it.
  size_t AnswersOf(WireStep step, int polls) const;
  size_t BytesOf(WireStep step, int polls) const;

  // Appends the bytes for `ops`, `polls` reads a wait. `lines` holds the
  // data-register value the output pins carry, before them and after them.
  // In MPSSE the run ends with Send Immediate.
  void Encode(std::span<const WireOp> ops, int polls, uint8_t& lines,
              std::vector<uint8_t>& bytes) const;

  // Checks every wait of `ops` against `answers` (as many as AnswersOf
  // gives for them) and appends the status register of every kSample that
  // comes before the first wait that failed.
  RunAnswers Decode(std::span<const WireOp> ops, int polls, std::span<const uint8_t> answers,
                    std::vector<uint8_t>& samples) const;

  // Where the MPSSE waits, once the answers stopped: the first wait in
  // [from, before) for the level the acknowledge is not at, `from` if none.
  static size_t BlockedWait(std::span<const WireOp> ops, size_t from, size_t before, int ackLevel);

  // Bytes of one immediate access: a write that waits until the chip has
  // set the pins, and a read of the status register.
  void EncodeWrite(uint8_t data, uint8_t& lines, std::vector<uint8_t>& bytes) const;
  void EncodeStatusRead(uint8_t lines, std::vector<uint8_t>& bytes) const;

  LineMode mode() const { return mode_; }
  // Whether the chip waits for the acknowledge itself (MPSSE).
  bool WaitsInChip() const { return mode_ == LineMode::kMpsse; }

 private:
  void AppendWrite(uint8_t data, uint8_t lines, std::vector<uint8_t>& bytes) const;
  void AppendReads(uint8_t lines, int count, std::vector<uint8_t>& bytes) const;

  LineMode mode_;
};

}  // namespace ombrel::port::ftdi
