// Runs inside the QEMU guest beside ombrel: sets and reads the data register
// of a port, gives a program a capability, and runs a command as another user.
//   guest-helper poke HH [BASE]  write HH to the data register (BASE 378 by default)
//   guest-helper peek [BASE]     print the data register as "data=HH"
//   guest-helper rawpeek [BASE]  the same with in alone, never waiting for a
//                                ppdev claim that another run holds
//   guest-helper rawio FILE      what setcap cap_sys_rawio+ep FILE does
//   guest-helper hold [BASE]     claim the port through ppdev, as another
//                                program would, print "held" and keep it
//                                until killed
//   guest-helper runas UID GID[,GID...] COMMAND [ARGUMENT ...]
//   guest-helper usbstatus NODE  a GET_STATUS request to the USB device of
//                                NODE (/dev/bus/usb/BBB/DDD): a mark that
//                                usbmon shows after what came before it
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <linux/ppdev.h>
#include <linux/usbdevice_fs.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The ppdev device whose base the kernel lists as `base`, or "".
std::string DeviceFor(unsigned base) {
  for (int number = 0; number < 4; ++number) {
    const std::string name = "parport" + std::to_string(number);
    std::ifstream in("/proc/sys/dev/parport/" + name + "/base-addr");
    unsigned listed = 0;
    if (in >> listed && listed == base) return "/dev/" + name;
  }
  return "";
}

// Through ppdev when the port's device exists and `viaDevice`, else
// directly (root only).
int DataRegister(unsigned base, bool write, unsigned char value, bool viaDevice = true) {
  const std::string device = viaDevice ? DeviceFor(base) : "";
  const int fd = device.empty() ? -1 : open(device.c_str(), O_RDWR);
  if (fd >= 0 && ioctl(fd, PPCLAIM) == 0) {
    const int result = ioctl(fd, write ? PPWDATA : PPRDATA, &value);
    ioctl(fd, PPRELEASE);
    close(fd);
    return result == 0 ? value : -1;
  }
  if (ioperm(base, 1, 1) != 0) return -1;
  const auto port = static_cast<unsigned short>(base);
  if (write) {
    outb(value, port);
  } else {
    value = inb(port);
  }
  return value;
}

// The file capability: CAP_SYS_RAWIO permitted, and effective from the start.
int GiveRawIo(const char* file) {
  vfs_cap_data capability{};
  capability.magic_etc = VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE;
  capability.data[0].permitted = 1u << CAP_SYS_RAWIO;
  if (setxattr(file, "security.capability", &capability, XATTR_CAPS_SZ_2, 0) != 0) {
    std::perror("guest-helper rawio");
    return 1;
  }
  return 0;
}

int Hold(unsigned base) {
  const std::string device = DeviceFor(base);
  const int fd = device.empty() ? -1 : open(device.c_str(), O_RDWR);
  if (fd < 0 || ioctl(fd, PPCLAIM) != 0) {
    std::perror("guest-helper hold");
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  for (;;) pause();
}

int RunAs(int argc, char** argv) {
  const uid_t user = static_cast<uid_t>(std::atoi(argv[2]));
  std::vector<gid_t> groups;
  for (char* part = std::strtok(argv[3], ","); part != nullptr; part = std::strtok(nullptr, ",")) {
    groups.push_back(static_cast<gid_t>(std::atoi(part)));
  }
  if (setgroups(groups.size(), groups.data()) != 0 || setgid(groups[0]) != 0 || setuid(user) != 0) {
    std::perror("guest-helper runas");
    return 126;
  }
  execv(argv[4], argv + 4);
  std::perror("guest-helper exec");
  return argc > 0 ? 127 : 127;
}

int UsbStatus(const char* node) {
  const int fd = open(node, O_RDWR);
  unsigned char status[2] = {};
  usbdevfs_ctrltransfer request{};
  request.bRequestType = 0x80;  // standard, to the device, in
  request.bRequest = 0;         // GET_STATUS
  request.wLength = sizeof status;
  request.timeout = 1000;
  request.data = status;
  if (fd < 0 || ioctl(fd, USBDEVFS_CONTROL, &request) < 0) {
    std::perror("guest-helper usbstatus");
    return 1;
  }
  close(fd);
  return 0;
}

unsigned BaseArgument(int argc, char** argv, int index) {
  return index < argc ? static_cast<unsigned>(std::strtoul(argv[index], nullptr, 16)) : 0x378;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "poke") == 0) {
    const auto value = static_cast<unsigned char>(std::strtoul(argv[2], nullptr, 16));
    return DataRegister(BaseArgument(argc, argv, 3), true, value) < 0;
  }
  const bool raw = argc >= 2 && std::strcmp(argv[1], "rawpeek") == 0;
  if ((argc == 2 || argc == 3) && (raw || std::strcmp(argv[1], "peek") == 0)) {
    const int value = DataRegister(BaseArgument(argc, argv, 2), false, 0, !raw);
    if (value < 0) return 1;
    std::printf("data=%02x\n", value);
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "rawio") == 0) return GiveRawIo(argv[2]);
  if ((argc == 2 || argc == 3) && std::strcmp(argv[1], "hold") == 0) {
    return Hold(BaseArgument(argc, argv, 2));
  }
  if (argc >= 5 && std::strcmp(argv[1], "runas") == 0) return RunAs(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "usbstatus") == 0) return UsbStatus(argv[2]);
  std::fprintf(stderr,
               "usage: guest-helper poke HH [BASE] | peek [BASE] | rawpeek [BASE] | rawio FILE | "
               "hold [BASE] | runas UID GIDS COMMAND... | usbstatus NODE\n");
  return 2;
}
