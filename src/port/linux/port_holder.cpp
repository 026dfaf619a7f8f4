// Who holds a parallel port, as the kernel's parport driver lists it.
#include "port/linux/port_holder.h"

#include <fstream>

namespace ombrel::port {

// The file answers only a read from its start: one getline reads it whole.
std::string PortHolder(const std::string& procFolder, unsigned portNumber) {
  std::ifstream in(procFolder + "/parport" + std::to_string(portNumber) + "/devices/active");
  std::string name;
  if (!std::getline(in, name) || name == "none") return "";
  return name;
}

}  // namespace ombrel::port
