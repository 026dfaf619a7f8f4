// Entry point of ombrel: the front end on the PC's parallel port.
#include "cli/front_end.h"
#include "common/interrupt_signal.h"
#include "link/port_io.h"
#include "port/real_port.h"

int main(int argc, char** argv) {
  using namespace ombrel;
  CatchInterrupts();
  link::InstallPortOpener([] { return port::OpenRealPort(cli::kPortBase); });
  const int status = cli::RunGuarded(argc, argv);
  link::InstallPortBackend(nullptr);
  return status;
}
