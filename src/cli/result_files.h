// The report and the fail map of a run: opened before it, written when it ends.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/result_options.h"
#include "cli/run_report.h"
#include "port/port_backend.h"

namespace ombrel::cli {

// Opens the files that `options` name and installs their sinks for the
// run of `command`. A file that cannot be written throws RunFailure (status
// 1) before the port is touched, and leaves every file as it was.
void BeginResultFiles(const ResultOptions& options, const char* command);

// The port the run will use: counted when a report is being kept.
std::unique_ptr<port::PortBackend> CountAccessesForReport(std::unique_ptr<port::PortBackend> port);

// Writes the files of the run that began (the map only if its cells were
// all read), removes the sinks and returns the run's status: a file that
// could not be written makes a successful run a failure. Without files it
// returns `end.status` and does nothing.
int FinishResultFiles(const RunEnd& end);

// The arguments the program was started with, for the report.
void NoteCommandLine(int argc, const char* const* argv);

}  // namespace ombrel::cli
