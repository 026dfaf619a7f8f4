// The GPIO backend's system calls on the kernel's character devices.
#include "port/linux/gpio_kernel_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "port/linux/ppdev_device.h"

namespace ombrel::port::gpio {
namespace {

constexpr std::string_view kChipPrefix = "gpiochip";

class KernelCalls : public GpioCalls {
 public:
  explicit KernelCalls(std::string folder) : folder_(std::move(folder)) {}

  std::vector<std::string> ChipNodes() override {
    std::vector<std::pair<long, std::string>> numbered;
    DIR* folder = opendir(folder_.c_str());
    if (folder == nullptr) return {};
    while (const dirent* entry = readdir(folder)) {
      const std::string_view name = entry->d_name;
      if (!name.starts_with(kChipPrefix) || name.size() == kChipPrefix.size()) continue;
      const std::string number(name.substr(kChipPrefix.size()));
      if (number.find_first_not_of("0123456789") != std::string::npos) continue;
      numbered.emplace_back(std::strtol(number.c_str(), nullptr, 10), folder_ + "/" + name.data());
    }
    closedir(folder);
    std::sort(numbered.begin(), numbered.end());
    std::vector<std::string> nodes;
    for (auto& [number, path] : numbered) nodes.push_back(std::move(path));
    return nodes;
  }

  int Open(const std::string& path) override {
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    return fd >= 0 ? fd : -errno;
  }

  int Ioctl(int fd, unsigned long request, void* argument) override {
    return ioctl(fd, request, argument) == 0 ? 0 : errno;
  }

  void Close(int fd) override { close(fd); }

  std::string GroupOwning(const std::string& path) override { return port::GroupOwning(path); }

  std::string TurnNode(const std::string& path) override { return path; }

 private:
  std::string folder_;
};

}  // namespace

std::shared_ptr<GpioCalls> KernelGpioCalls(const std::string& deviceFolder) {
  return std::make_shared<KernelCalls>(deviceFolder);
}

}  // namespace ombrel::port::gpio
