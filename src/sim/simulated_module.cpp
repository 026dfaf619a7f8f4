// A model of the module's logic, driven by the bytes written to the data register.
#include "sim/simulated_module.h"

#include <algorithm>
#include <utility>

#include "sim/cable_lines.h"

namespace ombrel::sim {
namespace {

constexpr uint8_t kClock = line::Mask(line::kClock);
constexpr uint8_t kShift = line::Mask(line::kShift);
constexpr uint8_t kExecute = line::Mask(line::kExecute);

// A bit that looks random and is the same on every run: a hash of the clock.
int NoiseBit(uint64_t clock) {
  uint64_t mixed = clock + 0x9E3779B97F4A7C15u;
  mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9u;
  mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBu;
  return static_cast<int>((mixed ^ (mixed >> 31)) & 1);
}

}  // namespace

SimulatedModule::SimulatedModule(const SimConfig& config, std::span<uint8_t> sram,
                                 std::function<void(const std::string&)> note)
    : faults_(config.faults),
      pnpByte_(config.pnpByte),
      outputBits_(config.outputBits & 3),
      dataWidth_(DataWidthOf(config.pnpByte)),
      addressWidth_(AddressWidthOf(config.pnpByte)),
      addressMask_(static_cast<uint32_t>((uint64_t{1} << addressWidth_) - 1)),
      wordMask_(dataWidth_ >= 8 ? 0xFFu : (1u << dataWidth_) - 1),
      chainLength_(
          std::clamp(dataWidth_ + addressWidth_ + 1 + config.faults.chainDelta, 1, kHistoryBits)),
      sram_(sram),
      note_(std::move(note)),
      data_(config.initialData),
      ackLevel_((config.initialData & kClock) ? 1 : 0),
      ackTarget_(ackLevel_),
      frozen_(config.faults.noAnswer || config.faults.hangAfter == uint64_t{0}) {}

void SimulatedModule::WriteData(uint8_t value) {
  const bool rising = !(data_ & kClock) && (value & kClock);
  data_ = value;
  if (frozen_) return;
  FollowClockLine(value);
  if (!rising) return;
  ++clocks_;
  OnClock(value);
  if (faults_.hangAfter && clocks_ >= *faults_.hangAfter) frozen_ = true;
}

// The acknowledge line follows the clock bit, at once or after ackDelay
// reads, or ackDelayMicros of the board's time.
void SimulatedModule::FollowClockLine(uint8_t value) {
  const int level = (value & kClock) ? 1 : 0;
  if (level == ackTarget_) return;
  ackTarget_ = level;
  readsUntilAck_ = faults_.ackDelay;
  ackAt_ = now_ + uint64_t{1000} * static_cast<uint64_t>(faults_.ackDelayMicros);
  if (readsUntilAck_ == 0 && faults_.ackDelayMicros == 0) ackLevel_ = level;
}

uint8_t SimulatedModule::ReadStatus() {
  if (ackLevel_ != ackTarget_) {
    // Each read during the delay still shows the old level.
    if (readsUntilAck_ > 0) {
      --readsUntilAck_;
    } else if (now_ >= ackAt_) {
      ackLevel_ = ackTarget_;
    }
  }
  return PeekStatus();
}

uint8_t SimulatedModule::PeekStatus() const {
  return static_cast<uint8_t>(line::kUnusedStatusBits | (outputBits_ << line::kFirstOutputBit) |
                              (DataIn() << line::kDataIn) | (ackLevel_ << line::kAcknowledge));
}

int SimulatedModule::DataIn() const {
  if (faults_.dataInStuck) return *faults_.dataInStuck;
  switch (mode_) {
    case Mode::kIdentify:
      return (pnpByte_ >> pnpIndex_) & 1;
    case Mode::kReadOut:
      return readIndex_ < 32 ? static_cast<int>((readWord_ >> readIndex_) & 1) : 0;
    case Mode::kChain:
      break;
  }
  if (faults_.chainStuck) return *faults_.chainStuck;
  if (faults_.chainNoise) return NoiseBit(clocks_);
  return HistoryBit(chainLength_ - 1);
}

void SimulatedModule::OnClock(uint8_t value) {
  const int bit = (value >> line::kDataOut) & 1;
  const bool shift = value & kShift;
  const bool execute = value & kExecute;
  if (shift && execute) {
    mode_ = Mode::kIdentify;
    pnpIndex_ = 0;
    run_ = Run::kNone;
    plainCount_ = 0;
    shiftCount_ = 0;
    shiftBits_ = 0;
  } else if (execute) {
    OnExecuteClock(bit);
  } else if (shift) {
    OnShiftClock(bit);
  } else {
    OnPlainClock(bit);
  }
}

void SimulatedModule::OnPlainClock(int bit) {
  historyHead_ = (historyHead_ + 1) % kHistoryBits;
  history_[historyHead_] = static_cast<uint8_t>(bit);
  ++plainCount_;
  if (mode_ == Mode::kIdentify && ++pnpIndex_ < kPnpBits) return;
  mode_ = Mode::kChain;
}

void SimulatedModule::OnShiftClock(int bit) {
  if (shiftCount_ < 64) shiftBits_ |= static_cast<uint64_t>(bit) << shiftCount_;
  ++shiftCount_;
  if (mode_ == Mode::kReadOut) ++readIndex_;
}

void SimulatedModule::OnExecuteClock(int bit) {
  if (plainCount_ > 0) {
    DecodeRandomAccess(bit);
  } else {
    DecodeNextWord(bit);
  }
  plainCount_ = 0;
  shiftCount_ = 0;
  shiftBits_ = 0;
}

// The plain clocks before the execute clock, newest first: address bits
// addressWidth - 2 .. 0, the direction bit, then (writes) the word's bits
// dataWidth - 1 .. 0. The execute clock carries the top address bit.
void SimulatedModule::DecodeRandomAccess(int bit) {
  const int addressPlainBits = std::max(addressWidth_ - 1, 0);
  if (plainCount_ < static_cast<uint64_t>(addressPlainBits) + 1) {
    Undecodable("execute clock after " + std::to_string(plainCount_) + " plain clocks");
    return;
  }
  uint32_t address = static_cast<uint32_t>(bit) << addressPlainBits;
  for (int k = 0; k < addressPlainBits; ++k) {
    address |= static_cast<uint32_t>(HistoryBit(addressPlainBits - 1 - k)) << k;
  }
  address &= addressMask_;
  const int direction = HistoryBit(addressPlainBits);
  if (direction == 0) {
    run_ = Run::kRead;
    runAddress_ = address;
    StartReadOut(address);
    return;
  }
  if (plainCount_ < static_cast<uint64_t>(addressPlainBits + 1 + dataWidth_)) {
    Undecodable("write request after " + std::to_string(plainCount_) + " plain clocks");
    return;
  }
  uint32_t value = 0;
  for (int j = 0; j < dataWidth_ && j < 32; ++j) {
    value |= static_cast<uint32_t>(HistoryBit(addressPlainBits + dataWidth_ - j)) << j;
  }
  run_ = Run::kWrite;
  runAddress_ = address;
  StoreWord(address, value);
  mode_ = Mode::kChain;
}

// A next-word frame: no plain clock since the last execute clock.
void SimulatedModule::DecodeNextWord(int bit) {
  if (run_ == Run::kNone) {
    Undecodable("next-word frame with no run open");
    return;
  }
  runAddress_ = (runAddress_ + 1) & addressMask_;
  if (run_ == Run::kRead) {
    StartReadOut(runAddress_);
    return;
  }
  const int expectedShifts = std::max(dataWidth_ - 1, 0);
  if (shiftCount_ == expectedShifts) {
    StoreWord(runAddress_, static_cast<uint32_t>(shiftBits_ | (uint64_t{1} * bit << shiftCount_)));
  } else if (shiftCount_ == 0) {
    StoreWord(runAddress_, 0);  // the clear frame
  } else {
    Undecodable("next-word write after " + std::to_string(shiftCount_) + " shift clocks");
  }
  mode_ = Mode::kChain;
}

void SimulatedModule::StartReadOut(uint32_t address) {
  mode_ = Mode::kReadOut;
  readWord_ = LoadWord(address);
  readIndex_ = 0;
}

void SimulatedModule::Undecodable(const std::string& what) {
  ++undecodableFrames_;
  run_ = Run::kNone;
  mode_ = Mode::kChain;
  if (note_) note_("undecodable frame at clock " + std::to_string(clocks_) + ": " + what);
}

int SimulatedModule::HistoryBit(int age) const {
  return history_[(historyHead_ - age % kHistoryBits + kHistoryBits) % kHistoryBits];
}

// Both lines of a short carry the AND of the two.
uint32_t SimulatedModule::ShortedLines(uint32_t bits,
                                       const std::vector<std::pair<int, int>>& shorts) {
  for (const auto& [first, second] : shorts) {
    const uint32_t both = (uint32_t{1} << first) | (uint32_t{1} << second);
    if ((bits & both) != both) bits &= ~both;
  }
  return bits;
}

uint32_t SimulatedModule::PhysicalAddress(uint32_t address) const {
  address = ShortedLines(address, faults_.shortedAddressLines);
  for (const auto& [line, level] : faults_.stuckAddressLines) {
    const uint32_t bit = uint32_t{1} << line;
    address = level ? (address | bit) : (address & ~bit);
  }
  return address & addressMask_;
}

uint32_t SimulatedModule::StuckCells(uint32_t physical, uint32_t word) const {
  if (faults_.stuckCells.empty()) return word;
  for (auto cell = faults_.stuckCells.lower_bound({physical, 0});
       cell != faults_.stuckCells.end() && cell->first.first == physical; ++cell) {
    const uint32_t bit = uint32_t{1} << cell->first.second;
    word = cell->second ? (word | bit) : (word & ~bit);
  }
  return word;
}

// A write reaches the cells through the data lines; a cell that cannot make
// a transition keeps its old bit, and a rising aggressor bit flips its victim.
void SimulatedModule::StoreWord(uint32_t address, uint32_t value) {
  const uint32_t physical = PhysicalAddress(address);
  if (physical >= sram_.size()) return;
  const uint32_t old = sram_[physical];
  uint32_t word = ShortedLines(value & wordMask_, faults_.shortedDataLines);
  for (const TransitionFault& fault : faults_.transitions) {
    if (fault.address != physical) continue;
    const uint32_t bit = uint32_t{1} << fault.bit;
    if (fault.up && !(old & bit)) word &= ~bit;
    if (!fault.up && (old & bit)) word |= bit;
  }
  word = StuckCells(physical, word);
  sram_[physical] = static_cast<uint8_t>(word & wordMask_);
  for (const CouplingFault& fault : faults_.couplings) {
    const uint32_t bit = uint32_t{1} << fault.aggressorBit;
    if (fault.aggressor != physical || (old & bit) || !(word & bit)) continue;
    if (fault.victim >= sram_.size()) continue;
    const uint32_t flipped = sram_[fault.victim] ^ (uint32_t{1} << fault.victimBit);
    sram_[fault.victim] = static_cast<uint8_t>(StuckCells(fault.victim, flipped) & wordMask_);
  }
  for (const ForcingCoupling& fault : faults_.forcingCouplings) {
    const uint32_t bit = uint32_t{1} << fault.aggressorBit;
    const bool rose = !(old & bit) && (word & bit);
    const bool fell = (old & bit) && !(word & bit);
    if (fault.aggressor != physical || !(fault.up ? rose : fell)) continue;
    if (fault.victim >= sram_.size()) continue;
    const uint32_t victimBit = uint32_t{1} << fault.victimBit;
    const uint32_t forced =
        fault.level ? (sram_[fault.victim] | victimBit) : (sram_[fault.victim] & ~victimBit);
    sram_[fault.victim] = static_cast<uint8_t>(StuckCells(fault.victim, forced) & wordMask_);
  }
}

uint32_t SimulatedModule::LoadWord(uint32_t address) const {
  const auto stuck = faults_.stuckWords.find(address);
  uint32_t word = 0;
  if (stuck != faults_.stuckWords.end()) {
    word = stuck->second;
  } else {
    const uint32_t physical = PhysicalAddress(address);
    word = physical < sram_.size() ? StuckCells(physical, sram_[physical]) : 0;
  }
  word = ShortedLines(word & wordMask_, faults_.shortedDataLines);
  for (const auto& [bit, level] : faults_.stuckDataBits) {
    word = level ? (word | (1u << bit)) : (word & ~(1u << bit));
  }
  return word & wordMask_;
}

}  // namespace ombrel::sim
