// A test board for the Windows build's FTDI adapters: a library named like
// FTDI's D2XX library, with the functions ombrel.exe calls, behind which
// sit the emulated chip and the simulated module, as ombrel-sim
// --sim-adapter has them. Placed beside ombrel.exe it lets --port=ftdi run
// whole commands. Its set-up comes from OMBREL_SIM_OPTIONS as for the port
// board library; each --sim-adapter=CHIP there plugs in one more adapter
// (serial numbers OMBSIM01, OMBSIM02, ...), and without one an FT232H is
// plugged in; --sim-adapter=held lists one that another program holds, and
// --sim-adapter=none plugs in none. Only an opened adapter has the module
// behind it. --sim-usb-log logs the transfers as ombrel-sim's does, so that
// the two logs show the same byte stream.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/front_end.h"
#include "cli/port_option.h"
#include "common/run_failure.h"
#include "port/ftdi/ftdi_chip.h"
#include "sim/ftdi_chip_emulator.h"
#include "sim/sim_eeprom.h"
#include "sim/sim_options.h"
#include "sim/simulated_port.h"

namespace {

using ombrel::RunFailure;
using ombrel::port::ftdi::ChipKind;
using ombrel::sim::FtdiRequest;
using Status = ULONG;

constexpr Status kOk = 0;
constexpr Status kInvalidHandle = 1;
constexpr Status kDeviceNotFound = 2;
constexpr Status kDeviceNotOpened = 3;
constexpr Status kInvalidBaudRate = 7;
constexpr uint8_t kVendorOut = 0x40;
constexpr uint8_t kVendorIn = 0xC0;
constexpr uint16_t kInterfaceA = 1;
// Packets with no data before a read gives up, as D2XX's read timeout would.
constexpr int kEmptyPacketsBeforeGivingUp = 1000;

// The layout D2XX lists its devices in.
struct DeviceInfo {
  ULONG flags;
  ULONG type;
  ULONG id;
  DWORD locationId;
  char serialNumber[16];
  char description[64];
  void* handle;
};

struct PluggedIn {
  ChipKind kind;
  bool held;
  size_t number;       // 1 for the first chip plugged in
  std::string serial;  // with the channel's letter on an FT2232H
  DWORD locationId;
};

struct BoardSetUp {
  ombrel::sim::SimConfig config;
  uint32_t base = 0x378;
  std::vector<PluggedIn> adapters;
};

// One opened channel: the module, the chip in front of it, its answers not yet read.
struct Opened {
  std::unique_ptr<ombrel::sim::SimulatedPort> board;
  std::unique_ptr<ombrel::sim::FtdiChipEmulator> chip;
  std::deque<uint8_t> unread;
  // Written by the program, not yet taken by the chip: D2XX's driver holds
  // them and goes on as the chip takes them.
  std::deque<uint8_t> unsent;
  size_t outSize = 4096;
  std::FILE* usbLog = nullptr;

  ~Opened() {
    if (usbLog != nullptr) std::fclose(usbLog);
  }
};

std::unique_ptr<Opened> opened;

[[noreturn]] void EndWith(const RunFailure& failure) {
  std::fflush(stdout);
  std::fprintf(stderr, "ombrel board: %s\n", failure.what());
  std::exit(failure.status());
}

void PlugIn(const std::string& chipName, std::vector<PluggedIn>& adapters) {
  if (chipName == "noserial") {
    // An FT232H with a blank EEPROM: no serial number, opened by location.
    const size_t number = adapters.empty() ? 1 : adapters.back().number + 1;
    adapters.push_back({ChipKind::kFt232h, false, number, "", static_cast<DWORD>(0x10 + number)});
    return;
  }
  if (chipName == "held") {
    // It takes no number, so that those after it keep theirs.
    const size_t previous = adapters.empty() ? 0 : adapters.back().number;
    adapters.push_back({ChipKind::kFt232h, true, previous, "", 0});
    return;
  }
  const auto kind = ombrel::port::ftdi::ChipWithSimName(chipName);
  if (!kind) throw RunFailure("--sim-adapter takes ft232h, ft2232h or ft232r", ombrel::kExitUsage);
  // Each on its own port of the first root hub: "USB 1-1", "USB 1-2", ...
  const size_t number = adapters.empty() ? 1 : adapters.back().number + 1;
  char serial[16];
  std::snprintf(serial, sizeof serial, "OMBSIM%02zu", number);
  const DWORD location = static_cast<DWORD>(0x10 + number);
  if (ombrel::port::ftdi::TraitsOf(*kind).channels == 1) {
    adapters.push_back({*kind, false, number, serial, location});
    return;
  }
  adapters.push_back({*kind, false, number, std::string(serial) + "A", location});
  adapters.push_back({*kind, false, number, std::string(serial) + "B", location});
}

BoardSetUp ReadSetUp() {
  BoardSetUp setUp;
  const char* text = std::getenv("OMBREL_SIM_OPTIONS");
  std::vector<std::string> words{"ftd2xx.dll"};
  std::istringstream split(text != nullptr ? text : "");
  bool none = false;
  bool chipNamed = false;
  for (std::string word; split >> word;) {
    if (word == "--sim-adapter=none") {
      none = true;
    } else if (word.starts_with("--sim-adapter=")) {
      PlugIn(word.substr(std::strlen("--sim-adapter=")), setUp.adapters);
      // The simulator's options take one chip, which --sim-usb-log needs.
      if (!chipNamed && !setUp.adapters.back().held) {
        words.push_back(word == "--sim-adapter=noserial" ? "--sim-adapter=ft232h" : word);
      }
      chipNamed = chipNamed || !setUp.adapters.back().held;
    } else {
      words.push_back(word);
    }
  }
  if (setUp.adapters.empty() && !none) PlugIn("ft232h", setUp.adapters);
  if (!chipNamed) words.push_back("--sim-adapter=ft232h");
  std::vector<char*> arguments;
  for (std::string& word : words) arguments.push_back(word.data());
  const int count = static_cast<int>(arguments.size());
  const ombrel::sim::SimOptions options = ombrel::sim::ParseSimOptions(count, arguments.data());
  const int rest = options.firstFrontEndArgument;
  const ombrel::cli::PortOption port = ombrel::cli::ReadPortOption(
      count - rest + 1, arguments.data() + rest - 1, nullptr, ombrel::cli::kPortBase);
  if (options.help || rest - 1 + port.firstCommandArgument != count ||
      port.request.kind == ombrel::port::PortRequest::Kind::kDevice) {
    throw RunFailure("OMBREL_SIM_OPTIONS holds --sim-NAME=VALUE options and --port=0xBASE only",
                     ombrel::kExitUsage);
  }
  setUp.config = options.config;
  setUp.base = port.request.base;
  return setUp;
}

const BoardSetUp& SetUp() {
  static const BoardSetUp setUp = [] {
    try {
      return ReadSetUp();
    } catch (const RunFailure& failure) {
      EndWith(failure);
    }
  }();
  return setUp;
}

Opened* Channel(void* handle) {
  return handle != nullptr && handle == opened.get() ? opened.get() : nullptr;
}

void LogBytes(const Opened& channel, const char* direction, const uint8_t* bytes, size_t count) {
  if (channel.usbLog == nullptr) return;
  std::fputs(direction, channel.usbLog);
  for (size_t index = 0; index < count; ++index)
    std::fprintf(channel.usbLog, " %02x", bytes[index]);
  std::fputc('\n', channel.usbLog);
}

// `index` is the interface's, but for the EEPROM's address.
void Control(Opened& channel, uint8_t requestType, FtdiRequest request, uint16_t value,
             uint16_t length, std::vector<uint8_t>* answer = nullptr,
             uint16_t index = kInterfaceA) {
  if (channel.usbLog != nullptr) {
    std::fprintf(channel.usbLog, "ctrl %02x %02x %04x %04x\n", requestType,
                 static_cast<unsigned>(request), value, index);
  }
  std::vector<uint8_t> data =
      channel.chip->Control(requestType, static_cast<uint8_t>(request), value, index, length);
  if (answer != nullptr) *answer = std::move(data);
}

}  // namespace

extern "C" __declspec(dllexport) Status WINAPI FT_CreateDeviceInfoList(DWORD* count) {
  *count = static_cast<DWORD>(SetUp().adapters.size());
  return kOk;
}

extern "C" __declspec(dllexport) Status WINAPI
    FT_GetDeviceInfoList(DeviceInfo* list, DWORD* count) {
  const std::vector<PluggedIn>& adapters = SetUp().adapters;
  const size_t listed = std::min<size_t>(*count, adapters.size());
  for (size_t index = 0; index < listed; ++index) {
    const ombrel::port::ftdi::ChipTraits& chip = ombrel::port::ftdi::TraitsOf(adapters[index].kind);
    DeviceInfo& entry = list[index];
    entry = DeviceInfo{};
    // D2XX tells nothing more of a device another program holds.
    if (adapters[index].held) {
      entry.flags = 1;
      continue;
    }
    entry.id = static_cast<ULONG>(ombrel::port::ftdi::kFtdiVendorId) << 16 | chip.productId;
    // FTDI's FT_DEVICE numbers: 232H 8, 2232H 6, 232R 5.
    entry.type = chip.kind == ombrel::port::ftdi::ChipKind::kFt232h    ? 8
                 : chip.kind == ombrel::port::ftdi::ChipKind::kFt2232h ? 6
                                                                       : 5;
    entry.locationId = adapters[index].locationId;
    std::snprintf(entry.serialNumber, sizeof entry.serialNumber, "%s",
                  adapters[index].serial.c_str());
    std::snprintf(entry.description, sizeof entry.description, "%s", chip.name);
  }
  *count = static_cast<DWORD>(listed);
  return kOk;
}

extern "C" __declspec(dllexport) Status WINAPI
    FT_OpenEx(void* argument, DWORD flags, void** handle) {
  constexpr DWORD kOpenBySerialNumber = 1;
  constexpr DWORD kOpenByLocation = 4;
  if (flags != kOpenBySerialNumber && flags != kOpenByLocation) return kDeviceNotFound;
  const bool byLocation = flags == kOpenByLocation;
  const std::string serial = byLocation ? "" : static_cast<const char*>(argument);
  const auto location = static_cast<DWORD>(reinterpret_cast<uintptr_t>(argument));
  for (const PluggedIn& adapter : SetUp().adapters) {
    const bool named = byLocation ? adapter.locationId == location : adapter.serial == serial;
    if (adapter.held || !named) continue;
    if (opened) return kDeviceNotOpened;
    try {
      auto channel = std::make_unique<Opened>();
      channel->board = std::make_unique<ombrel::sim::SimulatedPort>(SetUp().config, SetUp().base);
      channel->chip = std::make_unique<ombrel::sim::FtdiChipEmulator>(
          adapter.kind, *channel->board, ombrel::sim::EmulatedStart(SetUp().config),
          ombrel::sim::ModulePins{}, 0, ombrel::sim::EmulatedEeprom(SetUp().config));
      const std::string& usbLogPath = SetUp().config.usbLogPath;
      if (!usbLogPath.empty()) {
        channel->usbLog = std::fopen(usbLogPath.c_str(), "wb");
        if (channel->usbLog == nullptr) throw RunFailure("cannot open USB log " + usbLogPath);
      }
      opened = std::move(channel);
    } catch (const RunFailure& failure) {
      EndWith(failure);
    }
    *handle = opened.get();
    return kOk;
  }
  return kDeviceNotFound;
}

// The module stays powered until the library is unloaded, as the port
// board's does, so that its log is whole.
extern "C" __declspec(dllexport) Status WINAPI FT_Close(void* handle) {
  return Channel(handle) != nullptr ? kOk : kInvalidHandle;
}

extern "C" __declspec(dllexport) Status WINAPI FT_SetTimeouts(void* handle, ULONG, ULONG) {
  return Channel(handle) != nullptr ? kOk : kInvalidHandle;
}

extern "C" __declspec(dllexport) Status WINAPI
    FT_SetUSBParameters(void* handle, ULONG, ULONG outBytes) {
  Opened* channel = Channel(handle);
  if (channel == nullptr) return kInvalidHandle;
  channel->outSize = std::max<ULONG>(outBytes, 1);
  return kOk;
}

extern "C" __declspec(dllexport) Status WINAPI
    FT_SetBitMode(void* handle, UCHAR outputs, UCHAR mode) {
  Opened* channel = Channel(handle);
  if (channel == nullptr) return kInvalidHandle;
  Control(*channel, kVendorOut, FtdiRequest::kSetBitMode,
          static_cast<uint16_t>(mode << 8 | outputs), 0);
  return kOk;
}

extern "C" __declspec(dllexport) Status WINAPI FT_GetBitMode(void* handle, UCHAR* pins) {
  Opened* channel = Channel(handle);
  if (channel == nullptr) return kInvalidHandle;
  std::vector<uint8_t> answer;
  Control(*channel, kVendorIn, FtdiRequest::kReadPins, 0, 1, &answer);
  *pins = answer.empty() ? 0 : answer[0];
  return kOk;
}

extern "C" __declspec(dllexport) Status WINAPI
    FT_ReadEE(void* handle, DWORD wordOffset, WORD* value) {
  Opened* channel = Channel(handle);
  if (channel == nullptr) return kInvalidHandle;
  std::vector<uint8_t> answer;
  Control(*channel, kVendorIn, FtdiRequest::kReadEeprom, 0, 2, &answer,
          static_cast<uint16_t>(wordOffset));
  *value = answer.size() < 2 ? 0xFFFF : static_cast<WORD>(answer[0] | answer[1] << 8);
  return kOk;
}

extern "C" __declspec(dllexport) Status WINAPI
    FT_SetLatencyTimer(void* handle, UCHAR milliseconds) {
  Opened* channel = Channel(handle);
  if (channel == nullptr) return kInvalidHandle;
  Control(*channel, kVendorOut, FtdiRequest::kSetLatencyTimer, milliseconds, 0);
  return kOk;
}

extern "C" __declspec(dllexport) Status WINAPI FT_SetBaudRate(void* handle, ULONG baud) {
  Opened* channel = Channel(handle);
  if (channel == nullptr) return kInvalidHandle;
  if (baud == 0) return kInvalidBaudRate;
  Control(*channel, kVendorOut, FtdiRequest::kSetBaudRate, static_cast<uint16_t>(3000000 / baud),
          0);
  return kOk;
}

extern "C" __declspec(dllexport) Status WINAPI FT_Purge(void* handle, ULONG mask) {
  Opened* channel = Channel(handle);
  if (channel == nullptr) return kInvalidHandle;
  // FT_PURGE_TX (2) drops the commands, the chip's request 1; FT_PURGE_RX
  // (1) the answers, request 2: in libftdi's order.
  if ((mask & 2) != 0) {
    Control(*channel, kVendorOut, FtdiRequest::kReset, 1, 0);
    channel->unsent.clear();
  }
  if ((mask & 1) != 0) {
    Control(*channel, kVendorOut, FtdiRequest::kReset, 2, 0);
    channel->unread.clear();
  }
  return kOk;
}

// D2XX's driver reads from the chip all the time into a buffer of its own
// and takes what is written into another: packet by packet the chip gets
// what it has room for, and every packet it lets go without the latency
// timer is read ahead, as ombrel-sim's emulated adapter moves them.
void Pump(Opened& channel) {
  std::vector<uint8_t> packet;
  for (;;) {
    while (channel.chip->PacketReady()) {
      const std::vector<uint8_t> in = channel.chip->BulkIn();
      LogBytes(channel, "in", in.data(), in.size());
      channel.unread.insert(channel.unread.end(), in.begin() + 2, in.end());
    }
    if (channel.unsent.empty()) return;
    const size_t size = std::min(channel.unsent.size(), channel.chip->maxPacket());
    packet.assign(channel.unsent.begin(), channel.unsent.begin() + static_cast<long>(size));
    const size_t taken = channel.chip->BulkOut(packet);
    if (taken == 0 && !channel.chip->PacketReady()) return;
    channel.unsent.erase(channel.unsent.begin(), channel.unsent.begin() + static_cast<long>(taken));
  }
}

extern "C" __declspec(dllexport) Status WINAPI
    FT_Write(void* handle, void* bytes, DWORD count, DWORD* written) {
  Opened* channel = Channel(handle);
  if (channel == nullptr) return kInvalidHandle;
  const auto* data = static_cast<const uint8_t*>(bytes);
  for (size_t sent = 0; sent < count;) {
    const size_t size = std::min<size_t>(count - sent, channel->outSize);
    LogBytes(*channel, "out", data + sent, size);
    channel->unsent.insert(channel->unsent.end(), data + sent, data + sent + size);
    sent += size;
  }
  Pump(*channel);
  // The driver holds one transfer the chip has not taken; beyond it the
  // write waits for the chip, and a chip held in a wait takes nothing: the
  // write runs out its timeout, the rest of its bytes not taken.
  const size_t untaken = channel->unsent.size() > channel->outSize && channel->chip->Waiting()
                             ? std::min<size_t>(count, channel->unsent.size() - channel->outSize)
                             : 0;
  channel->unsent.resize(channel->unsent.size() - untaken);
  *written = static_cast<DWORD>(count - untaken);
  return kOk;
}

extern "C" __declspec(dllexport) Status WINAPI
    FT_Read(void* handle, void* bytes, DWORD count, DWORD* read) {
  Opened* channel = Channel(handle);
  if (channel == nullptr) return kInvalidHandle;
  int emptyPackets = 0;
  Pump(*channel);
  while (channel->unread.size() < count && emptyPackets < kEmptyPacketsBeforeGivingUp) {
    const std::vector<uint8_t> packet = channel->chip->BulkIn();
    LogBytes(*channel, "in", packet.data(), packet.size());
    if (packet.size() <= 2) ++emptyPackets;
    if (packet.size() > 2)
      channel->unread.insert(channel->unread.end(), packet.begin() + 2, packet.end());
    Pump(*channel);
  }
  const size_t got = std::min<size_t>(count, channel->unread.size());
  std::copy_n(channel->unread.begin(), got, static_cast<uint8_t*>(bytes));
  channel->unread.erase(channel->unread.begin(), channel->unread.begin() + static_cast<long>(got));
  *read = static_cast<DWORD>(got);
  return kOk;
}
