// What the adapter knows of how fast the module answers, which sets how
// many reads of the inputs each wait takes.
#pragma once

namespace ombrel::port::ftdi {

struct Settling {
  // Reads per wait; 0 until the module's answer is measured.
  int polls = 0;
  // The module needed more than a transfer's reads: every wait ends its
  // transfer and is finished read by read.
  bool slow = false;

  bool Measured() const { return polls > 0; }
  // Each wait is sent in a transfer of its own (the chunks of the settling)
  // rather than streamed.
  bool WaitsEndTransfers() const { return !Measured() || slow; }
};

}  // namespace ombrel::port::ftdi
