// Entry point of ombrel: the front end on the PC's parallel port.
#include "cli/front_end.h"
#include "link/interrupt.h"
#include "link/port_io.h"
#include "link/real_port.h"

int main(int argc, char** argv) {
  using namespace ombrel;
  link::CatchInterrupts();
  link::InstallPortBackend(link::MakeRealPort(cli::kPortBase));
  const int status = cli::RunGuarded(argc, argv);
  link::InstallPortBackend(nullptr);
  return status;
}
