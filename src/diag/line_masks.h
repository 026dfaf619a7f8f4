// Bit masks over the data lines of the module's words.
#pragma once

#include <cstdint>

#include "link/module_geometry.h"

namespace ombrel::diag {

// The low `width` bits: the data lines of a word.
inline uint32_t WordMaskFor(int width) {
  return width >= link::kWidestWord ? 0xFFu : (uint32_t{1} << width) - 1;
}

inline uint32_t LineBit(int line) {
  return uint32_t{1} << line;
}

}  // namespace ombrel::diag
