// The code page of console output: the programs' text is UTF-8.
#pragma once

namespace ombrel {

// Where the process has a console whose output takes another code page,
// switches it to UTF-8 until the process ends, so that file names outside
// the system's code page print as they are; on Windows it also warns, on
// standard error, when the process itself runs in another code page than
// UTF-8. Elsewhere it does nothing.
void UseUtf8Console();

}  // namespace ombrel
