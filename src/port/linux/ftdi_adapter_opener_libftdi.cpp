// Opening the FTDI adapter a user asked for, on Linux through libftdi1; the
// file installs its opener when a program links it.
#include <ftdi.h>
#include <libusb.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "common/run_failure.h"
#include "port/ftdi/adapter_choice.h"
#include "port/ftdi/ftdi_adapter_opener.h"
#include "port/ftdi/ftdi_port.h"
#include "port/linux/device_turn.h"
#include "port/linux/libftdi_transport.h"
#include "port/linux/privileges.h"

namespace ombrel::port::ftdi {
namespace {

constexpr std::array<ChipKind, 3> kKinds{ChipKind::kFt232h, ChipKind::kFt2232h, ChipKind::kFt232r};

struct ContextDeleter {
  void operator()(ftdi_context* context) const { ftdi_free(context); }
};
using Context = std::unique_ptr<ftdi_context, ContextDeleter>;

// libusb's references to the devices found, kept while one is opened.
struct DeviceList {
  ftdi_device_list* head = nullptr;
  std::vector<libusb_device*> devices;
  ~DeviceList() { ftdi_list_free(&head); }
};

// "USB 1-2.4": the bus and the port path, as the kernel names the device.
std::string LocationOf(libusb_device* device) {
  std::array<uint8_t, 8> ports{};
  const int depth = libusb_get_port_numbers(device, ports.data(), static_cast<int>(ports.size()));
  std::string location = "USB " + std::to_string(libusb_get_bus_number(device));
  for (int level = 0; level < depth; ++level) {
    location += (level == 0 ? "-" : ".") + std::to_string(ports[static_cast<size_t>(level)]);
  }
  return location;
}

// The device says what its serial number is: only letters, digits and
// "-_." are taken as they are, so that it can name a lock file and be
// printed; anything else becomes "_".
std::string SerialOf(ftdi_context* context, libusb_device* device) {
  std::array<char, 64> text{};
  if (ftdi_usb_get_strings(context, device, nullptr, 0, nullptr, 0, text.data(),
                           static_cast<int>(text.size())) < 0) {
    return "";
  }
  std::string serial = text.data();
  for (char& c : serial) {
    const bool plain =
        std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' || c == '.';
    if (!plain) c = '_';
  }
  return serial;
}

// Every adapter of a known kind, in the order libusb lists them.
// Those of a chip it cannot drive go to `undrivable`.
std::vector<FoundAdapter> FindAdapters(ftdi_context* context, DeviceList& list,
                                       std::vector<std::string>& undrivable) {
  std::vector<FoundAdapter> found;
  for (const ChipKind kind : kKinds) {
    ftdi_device_list* head = nullptr;
    const int count = ftdi_usb_find_all(context, &head, kFtdiVendorId, TraitsOf(kind).productId);
    if (count < 0) {
      throw RunFailure(std::string("cannot list the USB devices: ") +
                       ftdi_get_error_string(context));
    }
    for (ftdi_device_list* entry = head; entry != nullptr; entry = entry->next) {
      // The product id is shared with older chips: the release number says which.
      libusb_device_descriptor descriptor{};
      if (libusb_get_device_descriptor(entry->dev, &descriptor) != 0) continue;
      if (ChipWithIds(TraitsOf(kind).productId, descriptor.bcdDevice) != kind) {
        const char* other = UndrivableChipName(TraitsOf(kind).productId, descriptor.bcdDevice);
        if (other != nullptr)
          undrivable.push_back(std::string(other) + " (" + LocationOf(entry->dev) + ")");
        continue;
      }
      FoundAdapter adapter{kind, SerialOf(context, entry->dev), LocationOf(entry->dev),
                           libusb_get_bus_number(entry->dev),
                           libusb_get_device_address(entry->dev)};
      found.push_back(adapter);
      list.devices.push_back(entry->dev);
    }
    // The lists are chained so that one free releases them all.
    if (head != nullptr) {
      ftdi_device_list* last = head;
      while (last->next != nullptr) last = last->next;
      last->next = list.head;
      list.head = head;
    }
  }
  return found;
}

std::string NodeOf(const FoundAdapter& adapter) {
  char node[32];
  std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", adapter.bus, adapter.device);
  return node;
}

// A device node the user may not open is what the udev rule is for.
void RequireAccess(const FoundAdapter& adapter, const std::string& name) {
  const std::string node = NodeOf(adapter);
  if (access(node.c_str(), R_OK | W_OK) == 0) return;
  const int error = errno;
  if (error != EACCES && error != EPERM) return;  // libftdi's own message will say more
  throw RunFailure(AccessRefused(name, node, error));
}

// The turn, as a base listed before the port's: bases are destroyed in the
// reverse order, so the lines are set back and the interface released
// before the next run may take the turn and claim the adapter. It is taken
// on the adapter's device node, one byte a channel.
struct AdapterLock {
  std::unique_ptr<DeviceTurn> held;
};

// Holds the lock for as long as the backend holds the adapter.
class LockedFtdiPort : private AdapterLock, public FtdiPort {
 public:
  LockedFtdiPort(std::unique_ptr<DeviceTurn> lock, std::unique_ptr<FtdiTransport> transport,
                 ChipKind kind, uint32_t base, int channel)
      : AdapterLock{std::move(lock)}, FtdiPort(std::move(transport), kind, base, channel) {}
};

// The adapter asked for, its lock taken and its channel open.
struct OpenedAdapter {
  ChipKind kind;
  int channel;
  std::unique_ptr<DeviceTurn> lock;
  std::unique_ptr<LibftdiTransport> transport;
};

// The device list is freed on every way out, before the context: a failed
// open leaves the context here, and libusb's references die with it.
OpenedAdapter LockAndOpen(const PortRequest& request) {
  Context context(ftdi_new());
  if (!context) throw RunFailure("cannot start libftdi (ftdi_new failed)");
  DeviceList list;
  std::vector<std::string> undrivable;
  const std::vector<FoundAdapter> found = FindAdapters(context.get(), list, undrivable);
  if (found.empty() && !undrivable.empty()) throw RunFailure(UndrivableChipsOnly(undrivable[0]));
  const ChosenAdapter chosen = ChooseAdapter(found, request);
  const FoundAdapter& adapter = found[chosen.index];
  const std::string name = NameOf(adapter, chosen.channel);
  RequireAccess(adapter, name);
  OpenedAdapter opened{adapter.kind, chosen.channel,
                       std::make_unique<DeviceTurn>(NodeOf(adapter), chosen.channel, name),
                       nullptr};
  opened.transport = std::make_unique<LibftdiTransport>(context.get(), list.devices[chosen.index],
                                                        chosen.channel, name);
  context.release();  // the transport's from here on
  return opened;
}

std::unique_ptr<PortBackend> OpenWithLibftdi(const PortRequest& request) {
  // USB needs no root, only the udev rule: a setuid start gives root up for
  // good before any device is looked at, so the user's own rights apply.
  DropSetuidPrivileges();
  OpenedAdapter opened = LockAndOpen(request);
  return std::make_unique<LockedFtdiPort>(std::move(opened.lock), std::move(opened.transport),
                                          opened.kind, request.base, opened.channel);
}

// A program that links this file can open adapters; one that does not (the
// static build, for want of a static libudev) says that it cannot.
const bool installed = (InstallAdapterOpener(OpenWithLibftdi), true);

}  // namespace
}  // namespace ombrel::port::ftdi
