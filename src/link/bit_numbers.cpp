// The three bit numbers, computed by start-up initialisers in this order.
#include <cmath>

#include "link/port_bits.h"

namespace ombrel::link {

int BitNumberOf(int mask) {
  return static_cast<int>(std::log(static_cast<double>(mask)) / std::log(2.0) + 0.1);
}

// Dynamic initialisation within one file runs in order of definition.
const int dataOutBit = BitNumberOf(kDataOutMask);
const int dataInBit = BitNumberOf(kDataInMask);
const int ackBit = BitNumberOf(kAckMask);

}  // namespace ombrel::link
