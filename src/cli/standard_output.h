// The end of a run's standard output: its text is only delivered once flushed and closed.
#pragma once

namespace ombrel::cli {

// Flushes and closes standard output. When any of its text could not be
// written, says so on standard error and returns status 1 in place of a
// success or a test result; a signal noted meanwhile (SIGPIPE from a closed
// pipe) ends the run as interrupted instead. Nothing may be printed on
// standard output afterwards.
int FinishStandardOutput(int status);

// The same without closing, before the run's report is written, so that the
// report tells of standard output that could not be written; it is said
// once, here or at the finish.
int FlushStandardOutput(int status);

}  // namespace ombrel::cli
