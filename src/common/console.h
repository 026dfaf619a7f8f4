// Standard output of the link, diagnosis and transfer layers, in one place: a
// board of the library prints nothing, so its thread's output is dropped.
#pragma once

namespace ombrel {

// printf, fputs and fflush on standard output, unless this thread's console
// is silenced.
[[gnu::format(printf, 1, 2)]] void Print(const char* format, ...);
void PrintText(const char* text);
void FlushPrinted();

// Silences (or not) this thread's standard output, its notices on standard
// error and its progress line; returns the setting before. The notices are
// still kept for NoticesWritten.
bool SilenceConsole(bool silent);
bool ConsoleSilenced();

}  // namespace ombrel
