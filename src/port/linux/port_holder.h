// Who holds a parallel port, as the kernel's parport driver lists it.
#pragma once

#include <string>

namespace ombrel::port {

// The name of the driver or device that holds port `portNumber` now ("lp",
// "ppdev1"), from PROC_FOLDER/parportN/devices/active; "" when that lists
// none, or cannot be read (then nothing is known to hold it).
std::string PortHolder(const std::string& procFolder, unsigned portNumber);

}  // namespace ombrel::port
