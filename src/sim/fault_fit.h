// Whether the faults of a board lie inside its module's geometry.
#pragma once

#include <cstdint>
#include <string>

#include "sim/sim_config.h"

namespace ombrel::sim {

// Why a fault of `faults` names a word, an address line or a data line the
// module of `pnpByte` does not have ("address 8000 is outside the module:
// its words are 0-7fff (--sim-pnp=7c)"); "" when every one fits. Words
// hold 8 bits at most in the model, so data lines beyond 7 never exist.
std::string FaultOutsideModule(const SimFaults& faults, uint8_t pnpByte);

}  // namespace ombrel::sim
