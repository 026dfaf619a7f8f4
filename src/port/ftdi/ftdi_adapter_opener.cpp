// Opening the FTDI adapter a user asked for, through the installed driver library.
#include "port/ftdi/ftdi_adapter_opener.h"

#include "common/run_failure.h"

namespace ombrel::port::ftdi {
namespace {

// Constant-initialised, so that a library installing itself from a static
// object never runs before it is set.
AdapterOpener installedOpener = nullptr;

}  // namespace

void InstallAdapterOpener(AdapterOpener opener) {
  installedOpener = opener;
}

std::unique_ptr<PortBackend> OpenFtdiAdapter(const PortRequest& request) {
  if (installedOpener == nullptr) {
    throw RunFailure(
        "this build of ombrel cannot drive FTDI adapters: it was built without a driver "
        "library for them");
  }
  return installedOpener(request);
}

}  // namespace ombrel::port::ftdi
