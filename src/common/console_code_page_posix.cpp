// The code page of console output: the programs' text is UTF-8.
#include "common/console_code_page.h"

namespace ombrel {

// A terminal takes the bytes as they are; its own locale decides.
void UseUtf8Console() {}

}  // namespace ombrel
