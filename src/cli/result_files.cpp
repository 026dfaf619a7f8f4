// The report and the fail map of a run: opened before it, written when it ends.
#include "cli/result_files.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>

#include "cli/counted_port.h"
#include "cli/fail_map.h"
#include "common/interrupt_signal.h"
#include "common/notice.h"
#include "common/run_failure.h"
#include "common/run_results.h"
#include "link/open_port.h"
#include "transfer/image_target.h"

namespace ombrel::cli {
namespace {

// A file of the run and what it is called in messages.
struct ResultFile {
  std::string path;
  const char* what;  // "the report", "the fail map"
  transfer::ImageTarget target;
  bool open = false;
  bool written = false;
};

struct ActiveFiles {
  ResultFile report{"", "the report", {}, false, false};
  ResultFile map{"", "the fail map", {}, false, false};
  std::unique_ptr<RunReport> runReport;
  std::unique_ptr<FailMap> failMap;
  std::shared_ptr<uint64_t> accesses = std::make_shared<uint64_t>(0);
};

std::vector<std::string> commandLine;
std::unique_ptr<ActiveFiles> active;
bool reportTried = false;  // this run's report was opened, or could not be

void Open(ResultFile& file, const std::string& path) {
  file.path = path;
  if (!transfer::OpenImageTarget(path, file.target)) {
    const int error = errno;
    // A FIFO's wait for its reader that a signal ended.
    if (const int signalNumber = PendingInterrupt()) {
      throw RunFailure(InterruptedBy(signalNumber), 128 + signalNumber);
    }
    throw RunFailure(SystemErrorText(std::string("cannot write ") + file.what + " " + path, error));
  }
  file.open = true;
}

void Abandon(ResultFile& file) {
  if (file.open) transfer::AbandonImageTarget(file.target);
  file.open = false;
}

// False, with the message on standard error, when the file could not be written.
bool Fill(ResultFile& file, const std::vector<uint8_t>& bytes) {
  try {
    transfer::FillImageTarget(file.target, bytes, file.path);
    file.open = false;
    file.written = true;
    return true;
  } catch (const RunFailure& failure) {
    Abandon(file);
    Notice(failure.what());
    return false;
  }
}

MapFacts FactsOfMap(const ActiveFiles& files) {
  MapFacts facts;
  if (!files.failMap) return facts;
  const FailMap& map = *files.failMap;
  facts.asked = true;
  facts.file = files.map.path;
  // A map that was drawn but could not be stored is not written either.
  facts.written = map.complete() && map.width() > 0 && files.map.written;
  if (facts.written) {
    facts.blockWords = map.blockWords();
    facts.width = map.width();
    facts.height = map.height();
  }
  return facts;
}

// The map first, so that the report can say whether it was written.
bool WriteMap(ActiveFiles& files) {
  if (!files.failMap) return true;
  const FailMap& map = *files.failMap;
  if (!map.complete() || map.width() == 0) {
    Abandon(files.map);
    Notice("the fail map " + files.map.path + " was not written: " +
           (map.width() == 0 && map.complete() ? "the module's words hold no bit"
                                               : "the cells were not all read"));
    return true;
  }
  return Fill(files.map, map.Png());
}

// The first --report=FILE among the leading options of the command line
// (the simulator's too), and the argument after them that stands for the
// command: for a run refused before its report was begun.
bool LeadingReport(std::string& path, std::string& command) {
  size_t i = 1;
  for (; i < commandLine.size(); ++i) {
    const std::string& argument = commandLine[i];
    if (!argument.starts_with("--") || argument.size() <= 2) break;
    if (path.empty() && argument.starts_with("--report=")) path = argument.substr(9);
  }
  if (i < commandLine.size()) command = commandLine[i];
  return !path.empty();
}

// The report of a run that ended before it was begun, as a run refused
// later would have it.
bool BeginLateReport() {
  std::string path;
  std::string command;
  if (!LeadingReport(path, command)) return false;
  auto files = std::make_unique<ActiveFiles>();
  try {
    Open(files->report, path);
  } catch (const RunFailure& failure) {
    Notice(failure.what());
    return false;
  }
  files->runReport = std::make_unique<RunReport>(commandLine, command);
  active = std::move(files);
  return true;
}

}  // namespace

void NoteCommandLine(int argc, const char* const* argv) {
  commandLine.assign(argv, argv + argc);
}

void BeginResultFiles(const ResultOptions& options, const char* command) {
  if (options.reportPath.empty() && options.failMapPath.empty()) return;
  reportTried = !options.reportPath.empty();
  auto files = std::make_unique<ActiveFiles>();
  try {
    if (!options.reportPath.empty()) Open(files->report, options.reportPath);
    if (!options.failMapPath.empty()) Open(files->map, options.failMapPath);
  } catch (const RunFailure&) {
    Abandon(files->report);
    Abandon(files->map);
    throw;
  }
  if (files->report.open) {
    files->runReport = std::make_unique<RunReport>(commandLine, command);
    results::AddSink(files->runReport.get());
  }
  if (files->map.open) {
    files->failMap = std::make_unique<FailMap>();
    results::AddSink(files->failMap.get());
  }
  active = std::move(files);
}

std::unique_ptr<port::PortBackend> CountAccessesForReport(std::unique_ptr<port::PortBackend> port) {
  if (!active || !active->runReport || !port) return port;
  return std::make_unique<CountedPort>(std::move(port), active->accesses);
}

int FinishResultFiles(const RunEnd& end) {
  const bool tried = std::exchange(reportTried, false);
  if (!active && (tried || !BeginLateReport())) return end.status;
  std::unique_ptr<ActiveFiles> files = std::move(active);
  results::RemoveAllSinks();
  bool written = WriteMap(*files);
  if (files->runReport) {
    RunFacts facts;
    if (const link::OpenPort* open = link::CurrentPort()) facts.port = open->backend->Describe();
    facts.portAccesses = *files->accesses;
    facts.failMap = FactsOfMap(*files);
    const std::string document = files->runReport->Document(end, facts);
    written &= Fill(files->report, std::vector<uint8_t>(document.begin(), document.end()));
  }
  return (!written && end.status == kExitSuccess) ? kExitFailure : end.status;
}

}  // namespace ombrel::cli
