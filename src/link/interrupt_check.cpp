// Ends a run of bit cycles in order once a signal has been noted.
#include "link/interrupt_check.h"

#include <string>

#include "common/run_failure.h"
#include "link/port_io.h"

namespace ombrel::link {

void ThrowInterrupted(uint32_t base, uint8_t nibble) {
  const int signalNumber = PendingInterrupt();
  DlPortWritePortUchar(base, nibble);
  throw RunFailure("interrupted by " + InterruptName(signalNumber) +
                       "; the data register's low nibble is set back, its other bits are 0",
                   128 + signalNumber);
}

}  // namespace ombrel::link
