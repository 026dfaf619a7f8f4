// The diagnostic's cell test: March C-, then the faults inside a word.
#pragma once

#include <cstdint>

#include "diag/cell_fault_log.h"

namespace ombrel::diag {

// Reads every word once as it is, before anything is written: the first
// read of each word's history, which tells a bit that cannot rise from one
// stuck at 0 when it held a 1 to begin with.
void LookAtEveryWord(CellFaultLog& log, uint32_t base);

// Runs the cell test over every word whose address has 0 on each of
// `leftOutLines` (address lines that alias words), and notes each failing
// read in `log`.
// Reads and writes alternate word by word in steps 2-5, so each of their
// operations opens a frame with an address; the other steps go through the
// memory in next-word runs.
void RunMarch(CellFaultLog& log, uint32_t leftOutLines, uint32_t base);

}  // namespace ombrel::diag
