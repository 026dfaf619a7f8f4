// The parallel ports Windows lists: each LPTn device and its I/O base.
#include "port/windows/lpt_ports.h"

#include <windows.h>
// The configuration manager and set-up headers need windows.h first.
#include <cfgmgr32.h>
#include <devguid.h>
#include <setupapi.h>

#include <cstring>
#include <optional>
#include <vector>

#include "common/run_failure.h"
#include "port/named_base.h"

namespace ombrel::port {
namespace {

// "LPT1", from the device's own registry key, or "".
std::string PortName(HDEVINFO devices, SP_DEVINFO_DATA& device) {
  HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  if (key == INVALID_HANDLE_VALUE) return "";
  char name[64] = {};
  DWORD size = sizeof name - 1;
  DWORD type = 0;
  const LSTATUS status =
      RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && type == REG_SZ ? std::string(name) : "";
}

// The start of the first I/O range the device was given (or, before its
// driver started, the one the firmware set).
long long FirstIoBase(DEVINST device) {
  LOG_CONF configuration = 0;
  if (CM_Get_First_Log_Conf(&configuration, device, ALLOC_LOG_CONF) != CR_SUCCESS &&
      CM_Get_First_Log_Conf(&configuration, device, BOOT_LOG_CONF) != CR_SUCCESS) {
    return -1;
  }
  long long base = -1;
  RES_DES range = 0;
  if (CM_Get_Next_Res_Des(&range, configuration, ResType_IO, nullptr, 0) == CR_SUCCESS) {
    ULONG size = 0;
    if (CM_Get_Res_Des_Data_Size(&size, range, 0) == CR_SUCCESS && size >= sizeof(IO_DES)) {
      std::vector<char> data(size);
      if (CM_Get_Res_Des_Data(range, data.data(), size, 0) == CR_SUCCESS) {
        IO_DES header;
        std::memcpy(&header, data.data(), sizeof header);
        base = static_cast<long long>(header.IOD_Alloc_Base);
      }
    }
    CM_Free_Res_Des_Handle(range);
  }
  CM_Free_Log_Conf_Handle(configuration);
  return base;
}

}  // namespace

std::vector<ParallelPortEntry> ListLptPorts() {
  std::vector<ParallelPortEntry> ports;
  HDEVINFO devices = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (devices == INVALID_HANDLE_VALUE) return ports;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
    const std::string name = PortName(devices, device);
    if (name.rfind("LPT", 0) != 0) continue;
    ports.push_back({name, FirstIoBase(device.DevInst)});
  }
  SetupDiDestroyDeviceInfoList(devices);
  return ports;
}

uint32_t BaseOfLptName(const std::string& name) {
  const std::vector<ParallelPortEntry> ports = ListLptPorts();
  const std::optional<long long> base = BaseOfPortNamed(ports, name);
  if (!base) {
    throw RunFailure(name + ": Windows lists no parallel port of that name (it lists " +
                     DescribePorts(ports) + "); Device Manager shows them under Ports (COM & LPT)");
  }
  if (*base < 0) {
    throw RunFailure(name +
                     ": Windows lists no I/O range for this port; give its base with --port=0xBASE "
                     "(Device Manager, the port's Resources, I/O Range)");
  }
  return static_cast<uint32_t>(*base);
}

}  // namespace ombrel::port
