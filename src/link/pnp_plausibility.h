// PnP bytes that fit no module a board can have, and the note that says so.
#pragma once

#include <cstdint>
#include <string>

namespace ombrel::link {

// Why `pnpByte` fits no module: words of 0 bits (data width code 0) or
// 2^31 words (31 address bits). 00 and ff name the data-in line stuck at
// 0 or 1, the likeliest cause. Empty for a byte some module can give.
std::string ImplausiblePnpReason(uint8_t pnpByte);

// "ombrel: the PnP byte HH fits no module: ..." on standard error when it
// fits none; standard output is left as it is.
void NoteImplausiblePnp(uint8_t pnpByte);

}  // namespace ombrel::link
