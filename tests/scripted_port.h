// A fake port that records every access and answers from a script.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "link/module_geometry.h"
#include "link/open_port.h"

namespace ombrel::test {

inline constexpr uint32_t kBase = 0x378;

// The lines the fake module uses, written out here rather than taken from
// link/port_bits.h on purpose: a wrong constant in the tool then shows.
inline constexpr uint8_t kClockLine = 0x10;  // data bit 4
inline constexpr int kDataInLine = 5;        // status bit 5
inline constexpr int kAckLine = 6;           // status bit 6

struct PortAccess {
  char kind;  // 'R' or 'W'
  uint32_t port;
  uint8_t value;
  bool operator==(const PortAccess&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const PortAccess& access) {
  return out << access.kind << ' ' << std::hex << access.port << ' ' << int{access.value}
             << std::dec;
}

// The acknowledge line follows the clock bit at once, unless `status` is
// set, which then gives every status byte from the number of the read.
// After the k-th rising clock edge (k from 0) the data-in line shows
// dataInAfterCycle[k], or 0 past its end.
class ScriptedPort : public port::PortBackend {
 public:
  std::vector<PortAccess> accesses;
  uint8_t data = 0;
  uint8_t otherStatusBits = 0;
  std::vector<int> dataInAfterCycle;
  std::function<uint8_t(int)> status;
  int cycles = 0;
  int statusReads = 0;
  uint32_t Base() const override { return kBase; }
  std::string Describe() const override { return "0x378 (scripted)"; }
  uint8_t ReadData() override {
    accesses.push_back({'R', kBase, data});
    return data;
  }
  void WriteData(uint8_t value) override {
    if (!(data & kClockLine) && (value & kClockLine)) ++cycles;
    data = value;
    accesses.push_back({'W', kBase, value});
  }
  uint8_t ReadStatus() override {
    uint8_t value = 0;
    if (status) {
      value = status(statusReads);
    } else {
      const int index = cycles - 1;
      const int dataIn = index >= 0 && index < static_cast<int>(dataInAfterCycle.size())
                             ? dataInAfterCycle[index]
                             : 0;
      const int ack = (data & kClockLine) ? 1 : 0;
      value = static_cast<uint8_t>(otherStatusBits | (dataIn << kDataInLine) | (ack << kAckLine));
    }
    ++statusReads;
    accesses.push_back({'R', kBase + 1, value});
    return value;
  }

  std::vector<uint8_t> Writes() const {
    std::vector<uint8_t> writes;
    for (const PortAccess& access : accesses) {
      if (access.kind == 'W') writes.push_back(access.value);
    }
    return writes;
  }
};

// Installs a ScriptedPort for the test's lifetime and sets the geometry.
class ScriptedPortTest {
 public:
  ScriptedPortTest() {
    auto owned = std::make_unique<ScriptedPort>();
    port = owned.get();
    link::InstallPortBackend(std::move(owned));
  }
  ~ScriptedPortTest() {
    link::InstallPortBackend(nullptr);
    link::moduleGeometry = {};
  }
  static void SetGeometry(int dataWidth, int addressWidth) {
    link::moduleGeometry.dataWidth = dataWidth;
    link::moduleGeometry.addressWidth = addressWidth;
    link::moduleGeometry.wordCount = int64_t{1} << addressWidth;
    link::moduleGeometry.lastAddress = static_cast<int32_t>((int64_t{1} << addressWidth) - 1);
  }

  ScriptedPort* port;
};

// The writes of a sequence of bit cycles and the frame's final restore.
inline std::vector<uint8_t> CyclesThenRestore(const std::vector<uint8_t>& clocks, uint8_t nibble) {
  std::vector<uint8_t> writes;
  for (uint8_t clock : clocks) {
    writes.push_back(clock);
    writes.push_back(static_cast<uint8_t>(clock + kClockLine));
  }
  writes.push_back(nibble);
  return writes;
}

}  // namespace ombrel::test
