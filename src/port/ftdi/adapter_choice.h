// Which of the FTDI adapters plugged in a run takes, and the messages when
// the request fits none or several.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "port/ftdi/ftdi_chip.h"
#include "port/port_request.h"

namespace ombrel::port::ftdi {

// An adapter of a known kind as the USB lists it.
struct FoundAdapter {
  ChipKind kind;
  std::string serial;    // "" when it could not be read
  std::string location;  // "USB 1-2": bus 1, port 2, as the kernel names it
  int bus = 0;
  int device = 0;  // 0 where the driver gives no bus and device numbers
};

// The one adapter and channel the request names.
struct ChosenAdapter {
  size_t index;  // into the list
  int channel;   // 0 for A
};

// Throws RunFailure: status 1 when none fits, 2 when plain "ftdi" finds
// several or a channel is named on a chip that has one.
ChosenAdapter ChooseAdapter(const std::vector<FoundAdapter>& found, const PortRequest& request);

// Where a user without an adapter learns which to buy and how to wire it:
// `realPorts` is the path of docs/real-ports.md where it is installed.
std::string ChoosingAnAdapter(const std::string& realPorts);

// "FT232H FT6ZQ1AB (USB 1-2, bus 1 device 5)": one adapter in a listing;
// without a device number "FT232H FT6ZQ1AB (USB 1-2)".
std::string ListingEntry(const FoundAdapter& adapter);

// An adapter whose device node the user may not open, and what the udev
// rule and the group are for: `node` is "/dev/bus/usb/001/005".
std::string AccessRefused(const std::string& adapterName, const std::string& node, int error);

// The name messages give the adapter once it is chosen.
std::string NameOf(const FoundAdapter& adapter, int channel);

}  // namespace ombrel::port::ftdi
