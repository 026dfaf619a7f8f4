// The three standard descriptors, made sure of before anything else is opened.
#pragma once

namespace ombrel {

// Opens the null device on each of standard input, output and error that is
// closed, so that no file the run opens (an image, the port, the simulated
// SRAM) takes one of their numbers and receives console text. False when a
// closed one cannot be filled; the run must then end at once.
bool OpenMissingStandardDescriptors();

}  // namespace ombrel
