// Direct port access where the CPU has no I/O instructions: never granted.
#include <cerrno>

#include "port/linux/direct_io.h"

namespace ombrel::port {

bool DirectAccessBuilt() {
  return false;
}
int RequestDirectAccess(uint32_t) {
  return ENOSYS;
}
uint8_t DirectRead(uint32_t) {
  return 0xFF;
}
void DirectWrite(uint32_t, uint8_t) {}

}  // namespace ombrel::port
