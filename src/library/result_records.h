// The results a call hands back: the run's records, as the report keeps them.
#pragma once

#include <string>

#include "cli/run_report.h"
#include "common/run_results.h"
#include "ombrel/ombrel.h"

namespace ombrel::library {

// A sink that keeps what a test or a diagnosis hands over, both as the
// library's records and as the report's "results" object.
class ResultRecords : public results::ResultSink {
 public:
  // `command` is the option the tool runs for the same call ("-t").
  explicit ResultRecords(const std::string& command);

  void ScanChain(const results::ChainOutcome& outcome) override;
  void MemoryTest(const results::MemoryTestOutcome& outcome) override;
  void Diagnosis(const results::DiagnosisStep& step) override;
  void Mismatches(const results::MismatchOutcome& outcome) override;

  // The records, with the report's "results" as JSON text.
  Results Take();

 private:
  cli::RunReport report_;
  Results results_;
};

}  // namespace ombrel::library
