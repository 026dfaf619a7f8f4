// The EEPROM of ombrel-sim's emulated chip.
#include "sim/sim_eeprom.h"

#include <array>

namespace ombrel::sim {
namespace {

using port::ftdi::ChipKind;
using port::ftdi::EepromMode;

struct EepromName {
  SimEeprom eeprom;
  const char* name;
  EepromMode mode;
  const char* modeName;  // as the datasheets name it
};
constexpr std::array<EepromName, 6> kNames{{
    {SimEeprom::kUart, "uart", EepromMode::kUart, "UART"},
    {SimEeprom::kBlank, "blank", EepromMode::kUart, "blank"},
    {SimEeprom::kFifo245, "245-fifo", EepromMode::kFifo245, "245 FIFO"},
    {SimEeprom::kCpuFifo, "cpu-fifo", EepromMode::kCpuFifo, "CPU-style FIFO"},
    {SimEeprom::kFastSerial, "fast-serial", EepromMode::kFastSerial, "fast opto-isolated serial"},
    {SimEeprom::kFt1248, "ft1248", EepromMode::kFt1248, "FT1248"},
}};

const EepromName& NameOf(SimEeprom eeprom) {
  for (const EepromName& name : kNames) {
    if (name.eeprom == eeprom) return name;
  }
  return kNames[0];
}

// The modes of the datasheets: the FT232R's (and the FT245R's) EEPROM
// sets no interface; the FT2232H has fast serial on channel B alone and no
// FT1248.
bool ChipHas(ChipKind kind, bool ft245r, SimEeprom eeprom) {
  if (eeprom == SimEeprom::kUart || eeprom == SimEeprom::kBlank) return true;
  if (kind == ChipKind::kFt232r || ft245r) return false;
  return kind == ChipKind::kFt232h || eeprom != SimEeprom::kFt1248;
}

}  // namespace

std::optional<SimEeprom> SimEepromNamed(std::string_view name) {
  for (const EepromName& entry : kNames) {
    if (name == entry.name) return entry.eeprom;
  }
  return std::nullopt;
}

std::string EepromModeLacking(const SimConfig& config) {
  if (!config.adapter) return "";
  if (ChipHas(*config.adapter, config.ft245r, config.eeprom)) return "";
  const char* chip = config.ft245r ? "FT245R" : port::ftdi::TraitsOf(*config.adapter).name;
  return std::string("the ") + chip + " has no " + NameOf(config.eeprom).modeName + " mode";
}

// Fast serial is channel B's on the FT2232H; the emulated chip is channel A,
// which stays at UART.
ChipEeprom EmulatedEeprom(const SimConfig& config) {
  const ChipKind kind = config.adapter.value_or(ChipKind::kFt232h);
  ChipEeprom eeprom;
  eeprom.ft245r = config.ft245r;
  if (config.eeprom == SimEeprom::kBlank) {
    eeprom.words.assign(port::ftdi::EepromWordsOf(kind), 0xFFFF);
    return eeprom;
  }
  const EepromMode mode = config.ft245r ? EepromMode::kFt245r : NameOf(config.eeprom).mode;
  const int channel = kind == ChipKind::kFt2232h && config.eeprom == SimEeprom::kFastSerial ? 1 : 0;
  eeprom.words = port::ftdi::EepromImage(kind, channel, mode);
  return eeprom;
}

ChipStart EmulatedStart(const SimConfig& config) {
  const bool another = config.eeprom != SimEeprom::kUart && config.eeprom != SimEeprom::kBlank;
  return another || config.ft245r ? ChipStart::kPoweredUp : ChipStart::kLeftInBitMode;
}

}  // namespace ombrel::sim
