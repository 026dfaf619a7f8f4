// The GPIO backend's system calls on the kernel's character devices.
#pragma once

#include <memory>

#include "port/gpio/gpio_calls.h"

namespace ombrel::port::gpio {

// The chips under `deviceFolder` ("/dev"), reached through the kernel.
std::shared_ptr<GpioCalls> KernelGpioCalls(const std::string& deviceFolder = "/dev");

}  // namespace ombrel::port::gpio
