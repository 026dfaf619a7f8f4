// Opening the FTDI adapter a user asked for, on Windows through FTDI's D2XX
// library; the file installs its opener when a program links it.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "common/run_failure.h"
#include "port/ftdi/adapter_choice.h"
#include "port/ftdi/ftdi_adapter_opener.h"
#include "port/ftdi/ftdi_port.h"
#include "port/windows/d2xx_library.h"
#include "port/windows/d2xx_transport.h"
#include "port/windows/library_search.h"
#include "port/windows/port_turn.h"

namespace ombrel::port::ftdi {
namespace {

// What D2XX lists of one adapter: an FT2232H's two channels are one adapter.
struct ListedAdapter {
  FoundAdapter found;
  std::string serial;  // the chip's serial number as D2XX gives it
  DWORD locationId;    // what opens one without a serial number
};

// Only letters, digits and "-_." are printed and name the run's turn as
// they are; anything else becomes "_".
std::string Printable(const std::string& serial) {
  std::string printable = serial;
  for (char& c : printable) {
    const bool plain =
        std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' || c == '.';
    if (!plain) c = '_';
  }
  return printable;
}

// "USB 2-1.4": D2XX's location id holds the host controller and then the
// port on each hub, one hex digit each.
std::string LocationOf(DWORD locationId) {
  char digits[12];
  std::snprintf(digits, sizeof digits, "%lx", static_cast<unsigned long>(locationId));
  std::string location = std::string("USB ") + digits[0];
  for (size_t index = 1; digits[index] != '\0'; ++index) {
    location += (index == 1 ? "-" : ".") + std::string(1, digits[index]);
  }
  return location;
}

std::string Text(const char* field, size_t size) {
  return std::string(field, strnlen(field, size));
}

struct Listing {
  std::vector<ListedAdapter> adapters;
  int held = 0;                         // entries another program holds, of which D2XX says nothing
  std::vector<std::string> undrivable;  // "FT232BM (USB 1-2)"
};

// D2XX's Type as the release number (bcdDevice) the chip reports: FTDI's
// FT_DEVICE numbers, BM 0, AM 1, 2232C 4, 232R 5, 2232H 6, 232H 8.
uint16_t ReleaseOfType(ULONG type) {
  switch (type) {
    case 0:
      return 0x0400;
    case 1:
      return 0x0200;
    case 4:
      return 0x0500;
    case 5:
      return 0x0600;
    case 6:
      return 0x0700;
    case 8:
      return 0x0900;
    default:
      return 0;
  }
}

// The D2XX entries of our chips, one per adapter: an FT2232H channel's
// serial number is the chip's with "A" or "B" after it. D2XX opens an
// adapter by its serial number, or a one-channel chip without one (a blank
// EEPROM) by its location; an FT2232H without one, whose two channels
// cannot be told to be one chip's, is left out with the held.
Listing FindAdapters(const d2xx::D2xxLibrary& library) {
  DWORD count = 0;
  d2xx::Status status = library.createDeviceInfoList(&count);
  std::vector<d2xx::DeviceInfo> entries(count);
  if (status == d2xx::kOk && count > 0) status = library.getDeviceInfoList(entries.data(), &count);
  if (status != d2xx::kOk) {
    throw RunFailure(std::string("cannot list the USB devices: D2XX answered ") +
                     d2xx::StatusName(status));
  }
  entries.resize(std::min<size_t>(count, entries.size()));
  Listing listing;
  for (const d2xx::DeviceInfo& entry : entries) {
    if ((entry.flags & d2xx::kFlagOpened) != 0) {
      ++listing.held;
      continue;
    }
    if (entry.id >> 16 != kFtdiVendorId) continue;
    const uint16_t productId = static_cast<uint16_t>(entry.id);
    const uint16_t release = ReleaseOfType(entry.type);
    const std::optional<ChipKind> kind = ChipWithIds(productId, release);
    if (!kind) {
      const char* other = UndrivableChipName(productId, release);
      if (other != nullptr) {
        listing.undrivable.push_back(std::string(other) + " (" + LocationOf(entry.locationId) +
                                     ")");
      }
      continue;
    }
    std::string serial = Text(entry.serialNumber, sizeof entry.serialNumber);
    if (serial.empty() && TraitsOf(*kind).channels > 1) {
      ++listing.held;
      continue;
    }
    if (TraitsOf(*kind).channels > 1) {
      if (serial.back() != 'A') continue;  // channel B belongs to the adapter listed for A
      serial.pop_back();
    }
    const std::string location = LocationOf(entry.locationId);
    listing.adapters.push_back(
        {{*kind, Printable(serial), location, 0, 0}, serial, entry.locationId});
  }
  return listing;
}

// Windows users find their adapters in the Device Manager, not with lsusb,
// and the chapters in the zip's docs folder beside ombrel.exe.
// The serial asked for is echoed, so that a typo in it shows.
[[noreturn]] void NoneFound(int held, const std::string& serial) {
  std::string text =
      (serial.empty()
           ? std::string("no FTDI adapter is plugged in")
           : "no FTDI adapter with serial number " + serial + " is plugged in, nor any other") +
      ": looked through D2XX for FT232H (0403:6014), FT2232H "
      "(0403:6010) and FT232R (0403:6001); the Device Manager lists what is there, under "
      "Universal Serial Bus controllers; a chip given the WinUSB driver (by Zadig, for another "
      "program) is invisible to D2XX until FTDI's driver is put back on it in the Device "
      "Manager; " +
      ChoosingAnAdapter(BesideProgram("docs\\real-ports.md"));
  if (held > 0) {
    text += "; " + std::to_string(held) + " FTDI device" + (held == 1 ? " is" : "s are") +
            " held by another program, which D2XX does not describe: end it and try again";
  }
  throw RunFailure(text);
}

// Holds the turn for as long as the backend holds the adapter.
class TurnTakingFtdiPort : public FtdiPort {
 public:
  TurnTakingFtdiPort(std::unique_ptr<PortTurn> turn, std::unique_ptr<FtdiTransport> transport,
                     ChipKind kind, uint32_t base, int channel)
      : FtdiPort(std::move(transport), kind, base, channel), turn_(std::move(turn)) {}

 private:
  std::unique_ptr<PortTurn> turn_;
};

std::unique_ptr<PortBackend> OpenWithD2xx(const PortRequest& request) {
  auto library = std::make_shared<const d2xx::D2xxLibrary>();
  const Listing listing = FindAdapters(*library);
  const std::vector<ListedAdapter>& listed = listing.adapters;
  if (listed.empty() && !listing.undrivable.empty()) {
    throw RunFailure(UndrivableChipsOnly(listing.undrivable[0]));
  }
  if (listed.empty()) NoneFound(listing.held, request.serial);
  std::vector<FoundAdapter> found;
  for (const ListedAdapter& adapter : listed) found.push_back(adapter.found);
  const ChosenAdapter chosen = ChooseAdapter(found, request);
  const ListedAdapter& adapter = listed[chosen.index];
  const std::string name = NameOf(adapter.found, chosen.channel);
  const bool channels = TraitsOf(adapter.found.kind).channels > 1;
  const std::string serial =
      channels ? adapter.serial + ChannelLetter(chosen.channel) : adapter.serial;
  // One without a serial number takes its turn by its location.
  const std::string turnName = adapter.serial.empty()
                                   ? "ftdi-at-" + adapter.found.location.substr(4)
                                   : "ftdi-" + adapter.found.serial;
  auto turn = std::make_unique<PortTurn>(turnName + "-" + ChannelLetter(chosen.channel), name);
  auto transport = adapter.serial.empty()
                       ? std::make_unique<D2xxTransport>(library, adapter.locationId, name)
                       : std::make_unique<D2xxTransport>(library, serial, name);
  return std::make_unique<TurnTakingFtdiPort>(std::move(turn), std::move(transport),
                                              adapter.found.kind, request.base, chosen.channel);
}

// A program that links this file can open adapters.
const bool installed = (InstallAdapterOpener(OpenWithD2xx), true);

}  // namespace
}  // namespace ombrel::port::ftdi
