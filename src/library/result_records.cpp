// The results a call hands back: the run's records, as the report keeps them.
#include "library/result_records.h"

#include <utility>

namespace ombrel::library {
namespace {

Mismatch MismatchOf(const results::WordMismatch& mismatch) {
  return {mismatch.address, mismatch.expected, mismatch.read};
}

LineVerdict VerdictOf(const results::LineVerdict& verdict) {
  return {verdict.kind, verdict.lines, verdict.level, verdict.addresses};
}

FaultyWord WordOf(const results::FaultyWord& word) {
  FaultyWord record{word.address, word.bits, {}};
  for (const results::BitFault& fault : word.faults) {
    record.faults.push_back(
        {fault.bit, fault.kind, fault.level, fault.step, fault.stepName, fault.background});
  }
  return record;
}

}  // namespace

ResultRecords::ResultRecords(const std::string& command) : report_({}, command) {}

void ResultRecords::ScanChain(const results::ChainOutcome& outcome) {
  report_.ScanChain(outcome);
  results_.scanChain = ScanChainRecord{outcome.errorCount == 0, outcome.chainOffset,
                                       outcome.comparedBits, outcome.errorCount};
}

void ResultRecords::MemoryTest(const results::MemoryTestOutcome& outcome) {
  report_.MemoryTest(outcome);
  MemoryTestRecord record{
      outcome.mode, outcome.wordsTested, outcome.errorCount, outcome.errorLimit, {}};
  for (const results::WordMismatch& error : outcome.errors) {
    record.errors.push_back(MismatchOf(error));
  }
  results_.memoryTest = std::move(record);
}

void ResultRecords::Diagnosis(const results::DiagnosisStep& step) {
  report_.Diagnosis(step);
  DiagnosisStep record;
  record.name = step.name;
  record.tested = step.tested;
  record.untestedReason = step.untestedReason;
  for (const results::LineVerdict& verdict : step.verdicts) {
    record.verdicts.push_back(VerdictOf(verdict));
  }
  record.leftOutLines = step.leftOutLines;
  record.faultyWords = step.faultyWords;
  for (const results::FaultyWord& word : step.words) record.words.push_back(WordOf(word));
  results_.diagnosis.push_back(std::move(record));
}

void ResultRecords::Mismatches(const results::MismatchOutcome& outcome) {
  report_.Mismatches(outcome);
}

Results ResultRecords::Take() {
  results_.json = report_.ResultsDocument();
  return std::move(results_);
}

}  // namespace ombrel::library
