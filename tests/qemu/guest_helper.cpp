// Runs inside the QEMU guest beside ombrel: sets and reads the data register,
// and runs a command as another user.
//   guest-helper poke HH     write HH to the data register
//   guest-helper peek        print the data register as "data=HH"
//   guest-helper runas UID GID[,GID...] COMMAND [ARGUMENT ...]
#include <fcntl.h>
#include <grp.h>
#include <linux/ppdev.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned kBase = 0x378;

// Through ppdev when its device exists, else directly (root only).
int DataRegister(bool write, unsigned char value) {
  const int fd = open("/dev/parport0", O_RDWR);
  if (fd >= 0 && ioctl(fd, PPCLAIM) == 0) {
    const int result = ioctl(fd, write ? PPWDATA : PPRDATA, &value);
    ioctl(fd, PPRELEASE);
    close(fd);
    return result == 0 ? value : -1;
  }
  if (ioperm(kBase, 1, 1) != 0) return -1;
  if (write) {
    outb(value, kBase);
  } else {
    value = inb(kBase);
  }
  return value;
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

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "poke") == 0) {
    return DataRegister(true, static_cast<unsigned char>(std::strtoul(argv[2], nullptr, 16))) < 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "peek") == 0) {
    const int value = DataRegister(false, 0);
    if (value < 0) return 1;
    std::printf("data=%02x\n", value);
    return 0;
  }
  if (argc >= 5 && std::strcmp(argv[1], "runas") == 0) return RunAs(argc, argv);
  std::fprintf(stderr, "usage: guest-helper poke HH | peek | runas UID GIDS COMMAND...\n");
  return 2;
}
