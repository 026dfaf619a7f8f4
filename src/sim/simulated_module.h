// A model of the module's logic, driven by the bytes written to the data register.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sim/sim_config.h"

namespace ombrel::sim {

// The module as the host sees it through the port: it reacts to every write
// of the data register and answers on the status register. A rising edge of
// the clock bit is one clock; its flags say what it is:
//   plain   - shifts the data-out bit into the shift register (the scan chain),
//   shift   - the next bit of a word being read out or of a next-word write,
//   execute - ends a request, decoded from the bits before it,
//   both    - the identification request.
class SimulatedModule {
 public:
  // `sram` holds one byte per word, 2^addressWidth of them. `note` receives
  // a line for every frame the module cannot decode.
  SimulatedModule(const SimConfig& config, std::span<uint8_t> sram,
                  std::function<void(const std::string&)> note);

  void WriteData(uint8_t value);
  // The board's time passes: the acknowledge of a module slow by
  // microseconds follows once enough of it has.
  void Elapse(uint64_t nanoseconds) { now_ += nanoseconds; }
  uint8_t ReadStatus();
  // The status lines as they stand, without the effects of a read.
  uint8_t PeekStatus() const;

  int dataWidth() const { return dataWidth_; }
  int addressWidth() const { return addressWidth_; }
  uint64_t wordCount() const { return uint64_t{1} << addressWidth_; }
  uint64_t undecodableFrames() const { return undecodableFrames_; }
  uint64_t clocks() const { return clocks_; }

 private:
  enum class Mode { kChain, kIdentify, kReadOut };  // what the data-in line shows
  enum class Run { kNone, kRead, kWrite };

  static constexpr int kHistoryBits = 256;
  static constexpr int kPnpBits = 8;

  void FollowClockLine(uint8_t value);
  void OnClock(uint8_t value);
  void OnPlainClock(int bit);
  void OnShiftClock(int bit);
  void OnExecuteClock(int bit);
  void DecodeRandomAccess(int bit);
  void DecodeNextWord(int bit);
  void StartReadOut(uint32_t address);
  void Undecodable(const std::string& what);

  int HistoryBit(int age) const;  // 0 = the last plain clock's data-out bit
  static uint32_t ShortedLines(uint32_t bits, const std::vector<std::pair<int, int>>& shorts);
  uint32_t PhysicalAddress(uint32_t address) const;
  uint32_t StuckCells(uint32_t physical, uint32_t word) const;
  void StoreWord(uint32_t address, uint32_t value);
  uint32_t LoadWord(uint32_t address) const;
  int DataIn() const;

  SimFaults faults_;
  uint8_t pnpByte_;
  uint8_t outputBits_;
  int dataWidth_;
  int addressWidth_;
  uint32_t addressMask_;
  uint32_t wordMask_;
  int chainLength_;
  std::span<uint8_t> sram_;
  std::function<void(const std::string&)> note_;

  uint8_t data_;
  int ackLevel_;
  int ackTarget_;
  int readsUntilAck_ = 0;
  uint64_t now_ = 0;    // the board's time, in nanoseconds
  uint64_t ackAt_ = 0;  // when the acknowledge may follow
  bool frozen_;
  uint64_t clocks_ = 0;

  Mode mode_ = Mode::kChain;
  int pnpIndex_ = 0;
  uint32_t readWord_ = 0;
  int readIndex_ = 0;

  uint8_t history_[kHistoryBits] = {};
  int historyHead_ = 0;
  uint64_t plainCount_ = 0;  // plain clocks since the last execute clock
  int shiftCount_ = 0;       // shift clocks since the last execute clock
  uint64_t shiftBits_ = 0;   // their data-out bits, first in bit 0

  Run run_ = Run::kNone;
  uint32_t runAddress_ = 0;
  uint64_t undecodableFrames_ = 0;
};

}  // namespace ombrel::sim
