// Which of the FTDI adapters plugged in a run takes.
#include "port/ftdi/adapter_choice.h"

#include "common/run_failure.h"

namespace ombrel::port::ftdi {
namespace {

constexpr const char* kUdevRule = "/usr/lib/udev/rules.d/60-ombrel-ftdi.rules";
constexpr const char* kUsbGroup = "plugdev";
constexpr const char* kKnownKinds =
    "FT232H (0403:6014), FT2232H (0403:6010) and FT232R (0403:6001)";
// Where the package installs the chapter, whatever the current folder is.
constexpr const char* kInstalledRealPorts = "/usr/share/doc/ombrel/docs/real-ports.md";

std::string Listing(const std::vector<FoundAdapter>& found) {
  std::string text;
  for (const FoundAdapter& adapter : found) {
    if (!text.empty()) text += ", ";
    text += ListingEntry(adapter);
  }
  return text;
}

}  // namespace

std::string ChoosingAnAdapter(const std::string& realPorts) {
  return realPorts + ", Choosing an adapter, says which chip to buy and how to wire it";
}

std::string ListingEntry(const FoundAdapter& adapter) {
  const std::string serial =
      adapter.serial.empty() ? "with an unreadable serial number" : adapter.serial;
  std::string where = adapter.location;
  // USB device addresses start at 1; D2XX gives none, only the location.
  if (adapter.device > 0) {
    where += ", bus " + std::to_string(adapter.bus) + " device " + std::to_string(adapter.device);
  }
  return std::string(TraitsOf(adapter.kind).name) + " " + serial + " (" + where + ")";
}

std::string AccessRefused(const std::string& adapterName, const std::string& node, int error) {
  return SystemErrorText("cannot open " + adapterName + " (" + node + ")", error) +
         "; the udev rule " + kUdevRule +
         " of the ombrel package gives the user at the desk and the group " + kUsbGroup +
         " access: install the package, join the group with 'sudo usermod -aG " + kUsbGroup +
         " \"$USER\"' and log in again, then unplug the adapter and plug it in again";
}

std::string NameOf(const FoundAdapter& adapter, int channel) {
  return AdapterName(adapter.kind, adapter.serial, channel, adapter.location);
}

ChosenAdapter ChooseAdapter(const std::vector<FoundAdapter>& found, const PortRequest& request) {
  if (found.empty()) {
    // The serial asked for is echoed, so that a typo in it shows.
    const std::string none = request.serial.empty()
                                 ? "no FTDI adapter is plugged in"
                                 : "no FTDI adapter with serial number " + request.serial +
                                       " is plugged in, nor any other";
    throw RunFailure(none + ": looked on USB for " + kKnownKinds + "; lsusb lists what is there; " +
                     ChoosingAnAdapter(kInstalledRealPorts));
  }
  std::vector<size_t> fitting;
  // "@1-2" names the adapter at "USB 1-2".
  const bool byLocation = request.serial.starts_with('@');
  const std::string location = "USB " + request.serial.substr(byLocation ? 1 : 0);
  for (size_t index = 0; index < found.size(); ++index) {
    const bool named = byLocation ? found[index].location == location
                                  : request.serial.empty() || found[index].serial == request.serial;
    if (named) fitting.push_back(index);
  }
  if (fitting.empty() && byLocation) {
    throw RunFailure("no FTDI adapter is plugged in at " + location +
                     "; plugged in: " + Listing(found));
  }
  if (fitting.empty()) {
    std::string text = "no FTDI adapter with serial number " + request.serial +
                       " is plugged in; plugged in: " + Listing(found);
    for (const FoundAdapter& adapter : found) {
      if (!adapter.serial.empty()) continue;
      text += std::string(
                  "; a serial number is unreadable where the user may not open the "
                  "adapter: the udev rule ") +
              kUdevRule + " and the group " + kUsbGroup + " give access";
      break;
    }
    throw RunFailure(text);
  }
  if (fitting.size() > 1) {
    std::vector<FoundAdapter> several;
    for (const size_t index : fitting) several.push_back(found[index]);
    std::string text = std::to_string(fitting.size()) +
                       " FTDI adapters are plugged in: " + Listing(several) +
                       "; name one with --port=ftdi:SERIAL";
    for (const FoundAdapter& adapter : several) {
      if (!adapter.serial.empty()) continue;
      // "USB 1-2" is named "@1-2".
      text += ", or one without a serial number by its USB path, as --port=ftdi:@" +
              adapter.location.substr(4);
      break;
    }
    throw RunFailure(text, kExitUsage);
  }
  const FoundAdapter& adapter = found[fitting[0]];
  if (request.channel > 0 && TraitsOf(adapter.kind).channels == 1) {
    throw RunFailure(ListingEntry(adapter) + " has one channel, A; name the adapter without one",
                     kExitUsage);
  }
  return {fitting[0], request.channel < 0 ? 0 : request.channel};
}

}  // namespace ombrel::port::ftdi
