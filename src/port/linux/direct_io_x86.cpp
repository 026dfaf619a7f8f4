// Direct port access on x86: ioperm for two registers, then in and out.
#include <sys/io.h>

#include <cerrno>

#include "port/linux/direct_io.h"

namespace ombrel::port {

bool DirectAccessBuilt() {
  return true;
}

int RequestDirectAccess(uint32_t base) {
  constexpr unsigned long kRegisters = 2;  // data and status
  return ioperm(base, kRegisters, 1) == 0 ? 0 : errno;
}

uint8_t DirectRead(uint32_t port) {
  uint8_t value;
  asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(static_cast<uint16_t>(port)));
  return value;
}

void DirectWrite(uint32_t port, uint8_t value) {
  asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(static_cast<uint16_t>(port)));
}

}  // namespace ombrel::port
