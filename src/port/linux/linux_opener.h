// The real port on Linux: each kind of request and the attempts that reach
// it, in order.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "port/linux/port_search.h"
#include "port/port_backend.h"
#include "port/port_request.h"

namespace ombrel::port {

// The first backend of `attempts` (up to the first null one) that opens;
// when none does, RunFailure "cannot reach the parallel port PORTNAME: "
// and their reasons, joined with "; " in the order of the attempts, then
// `afterReasons`. A
// RunFailure of an attempt itself (a lock that cannot be taken) ends the
// search.
std::unique_ptr<PortBackend> OpenFirstOf(std::span<const Attempt> attempts, PortSearch& search,
                                         const std::string& portName,
                                         const std::string& afterReasons = "");

// OpenRealPort on `system`: the attempts of the request's kind, then any
// setuid privilege given up for good, as the port is open.
std::unique_ptr<PortBackend> OpenLinuxPort(const PortRequest& request, const LinuxSystem& system);

// BaseOfRequest on `system`: the base of a default or named-base request
// as given, a device's as the kernel lists it, else `fallback`.
uint32_t BaseOfLinuxRequest(const PortRequest& request, uint32_t fallback,
                            const LinuxSystem& system);

}  // namespace ombrel::port
