// The JSON report of a run: what ran, on which module, how it ended, what it found.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/run_results.h"

namespace ombrel::cli {

inline constexpr const char* kReportFormat = "ombrel-report/1";

// How the run ended, as the front end's guard saw it.
struct RunEnd {
  int status = 0;
  // What the run wrote on standard error, each notice without "ombrel: ",
  // one a line; "" when nothing.
  std::string message;
};

// The fail map as the report describes it.
struct MapFacts {
  bool asked = false;  // false: the report's "fail-map" is null
  std::string file;
  bool written = false;  // the sizes below only when written
  int64_t blockWords = 0;
  int width = 0;
  int height = 0;
};

// What is known of the run only at its end.
struct RunFacts {
  std::string port;  // as the messages describe it, "" if never opened
  uint64_t portAccesses = 0;
  MapFacts failMap;
};

// Keeps the results a run hands over and makes the document at the end.
class RunReport : public results::ResultSink {
 public:
  RunReport(std::vector<std::string> commandLine, std::string command);
  ~RunReport() override;

  void ScanChain(const results::ChainOutcome& outcome) override;
  void MemoryTest(const results::MemoryTestOutcome& outcome) override;
  void Diagnosis(const results::DiagnosisStep& step) override;
  void Mismatches(const results::MismatchOutcome& outcome) override;
  void OutputBits(unsigned bits) override;

  // The whole document, indented, with a final newline.
  std::string Document(const RunEnd& end, const RunFacts& facts) const;
  // Its "results" object alone, on one line.
  std::string ResultsDocument() const;

 private:
  std::vector<std::string> commandLine_;
  std::string command_;
  std::chrono::system_clock::time_point startWall_;
  std::chrono::steady_clock::time_point startSteady_;
  // The JSON library stays inside run_report.cpp: it is slow to compile.
  struct Results;
  std::unique_ptr<Results> results_;
};

// "success", "failure", "usage", "test-failed", "interrupted"; `signal`
// gets the signal's name for an interrupted run.
std::string StatusMeaning(int status, std::string& signal);

// UTC with milliseconds: "2026-12-21T15:30:00.123Z".
std::string UtcTimestamp(std::chrono::system_clock::time_point when);

}  // namespace ombrel::cli
