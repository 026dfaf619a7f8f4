// Settings of the simulated module: geometry, start state, faults, files.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "port/ftdi/ftdi_chip.h"

namespace ombrel::sim {

// A bit of one word that cannot rise from 0 (up) or fall from 1 (down).
struct TransitionFault {
  uint32_t address = 0;
  int bit = 0;
  bool up = true;
};

// When bit aggressorBit of the word at aggressor rises, bit victimBit of
// the word at victim flips.
struct CouplingFault {
  uint32_t aggressor = 0;
  int aggressorBit = 0;
  uint32_t victim = 0;
  int victimBit = 0;
};

// When bit aggressorBit of the word at aggressor makes the transition `up`
// names (a rise, else a fall), bit victimBit of the word at victim is forced
// to `level`: the coupling a memory's cells really have.
struct ForcingCoupling {
  uint32_t aggressor = 0;
  int aggressorBit = 0;
  bool up = true;
  uint32_t victim = 0;
  int victimBit = 0;
  int level = 0;
};

// Faults a real board can have, each a named switch.
struct SimFaults {
  bool noAnswer = false;                   // the acknowledge line never moves
  int ackDelay = 0;                        // status reads before it follows the clock
  int ackDelayMicros = 0;                  // or microseconds of the board's time
  std::optional<uint64_t> hangAfter;       // bit cycles after which it stops answering
  std::map<int, int> stuckDataBits;        // data bit K of every word reads V
  std::map<uint32_t, uint8_t> stuckWords;  // the word at A reads V
  std::map<int, int> stuckAddressLines;    // address line K stuck at V
  std::vector<std::pair<int, int>> shortedAddressLines;  // both carry the AND of the two
  std::vector<std::pair<int, int>> shortedDataLines;     // both carry the AND of the two
  std::map<std::pair<uint32_t, int>, int> stuckCells;    // bit K of the word at A holds V
  std::vector<TransitionFault> transitions;
  std::vector<CouplingFault> couplings;
  std::vector<ForcingCoupling> forcingCouplings;
  std::optional<int> chainStuck;   // the scan chain's output reads V
  int chainDelta = 0;              // stages added to (or taken from) the chain
  bool chainNoise = false;         // the chain's output answers noise
  std::optional<int> dataInStuck;  // the data-in line itself reads V
};

inline constexpr const char* kSramNone = "none";

// The mode the simulator's logs are opened with: never inherited, which
// also tells them from the streams the run was given (an output named as
// one of those is written through it; one named as a log is refused).
#ifdef _WIN32
inline constexpr const char* kLogOpenMode = "wbN";
#else
inline constexpr const char* kLogOpenMode = "wbe";
#endif

// The geometry a PnP byte gives: bits 3-7 the address width, bits 0-2 a code
// c for the word width, 2^(c-1) bits (0 bits for c 0).
constexpr int AddressWidthOf(uint8_t pnpByte) {
  return pnpByte >> 3;
}
constexpr int DataWidthOf(uint8_t pnpByte) {
  return (pnpByte & 7) == 0 ? 0 : 1 << ((pnpByte & 7) - 1);
}

// The emulated chip's EEPROM, as --sim-eeprom names it.
enum class SimEeprom { kUart, kBlank, kFifo245, kCpuFifo, kFastSerial, kFt1248 };

struct SimConfig {
  uint8_t pnpByte = 0x7C;      // 8-bit words, 32768 of them
  uint8_t initialData = 0x00;  // data register before the run
  uint8_t outputBits = 0;      // status bits 3-4
  std::string logPath;         // one line per port access, or empty
  std::string vcdPath;         // value change dump of the port, or empty
  std::string sramPath;        // image file, kSramNone, or empty for the default
  // The FTDI chip the board is reached through, or none: the parallel port.
  std::optional<port::ftdi::ChipKind> adapter;
  bool ft245r = false;  // the FT232R's sibling in its place (--sim-adapter=ft245r)
  SimEeprom eeprom = SimEeprom::kUart;
  std::string usbLogPath;  // one line per USB transfer of the adapter, or empty
  // The lines of an emulated GPIO chip the board is reached through (none
  // for the header's default wiring), or none: the parallel port.
  std::optional<std::vector<std::string>> gpioLines;
  SimFaults faults;
};

}  // namespace ombrel::sim
