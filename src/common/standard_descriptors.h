// The three standard descriptors, made sure of before anything else is opened.
#pragma once

#include <cstdio>

namespace ombrel {

// Opens the null device on each of standard input, output and error that is
// closed, so that no file the run opens (an image, the port, the simulated
// SRAM) takes one of their numbers and receives console text. False when a
// closed one cannot be filled; the run must then end at once.
bool OpenMissingStandardDescriptors();

// Whether a write to `stream` would wait now (a pipe whose reader stopped
// reading and that is full). Never on Windows.
bool WritingWouldWait(std::FILE* stream);

// Drops the text `stream` holds unwritten when writing it would wait, for a
// run that a signal ended: it must not wait for that reader to end.
void DropOutputThatWouldWait(std::FILE* stream);

}  // namespace ombrel
