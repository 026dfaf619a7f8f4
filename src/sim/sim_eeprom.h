// The EEPROM of ombrel-sim's emulated chip: --sim-eeprom's names, the modes
// each chip has, and the words the emulator holds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sim/ftdi_chip_emulator.h"
#include "sim/sim_config.h"

namespace ombrel::sim {

// "uart", "blank", "245-fifo", "cpu-fifo", "fast-serial", "ft1248".
std::optional<SimEeprom> SimEepromNamed(std::string_view name);
// Why the chip of `config` has no such mode, or "" where it has.
std::string EepromModeLacking(const SimConfig& config);
// The EEPROM and the silicon the emulator takes from `config`.
ChipEeprom EmulatedEeprom(const SimConfig& config);
// A chip whose EEPROM sets another interface has just been plugged in:
// no earlier run can have left it in a bit mode.
ChipStart EmulatedStart(const SimConfig& config);

}  // namespace ombrel::sim
