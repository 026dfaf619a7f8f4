// The JSON report of a run: what ran, on which module, how it ended, what it found.
#include "cli/run_report.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <utility>

#include "common/interrupt_signal.h"
#include "common/run_failure.h"
#include "link/module_geometry.h"

namespace ombrel::cli {
namespace {

using json = nlohmann::ordered_json;

json Mismatch(const results::WordMismatch& mismatch) {
  return {{"address", mismatch.address},
          {"expected", mismatch.expected},
          {"read", mismatch.read},
          {"failing-bits", mismatch.expected ^ mismatch.read}};
}

json Verdict(const results::LineVerdict& verdict) {
  json record = {{"kind", verdict.kind}};
  if (verdict.lines.size() == 1 && verdict.addresses.empty()) {
    record["line"] = verdict.lines[0];
  } else if (!verdict.lines.empty()) {
    record["lines"] = verdict.lines;
  }
  if (verdict.level >= 0) record["level"] = verdict.level;
  if (verdict.stages >= 0) record["stages"] = verdict.stages;
  if (!verdict.addresses.empty()) record["addresses"] = verdict.addresses;
  return record;
}

json Fault(const results::BitFault& fault) {
  json record = {{"bit", fault.bit}, {"kind", fault.kind}};
  if (fault.kind == "stuck") record["level"] = fault.level;
  if (fault.kind == "failed-in-step") {
    record["step"] = fault.step;
    record["step-name"] = fault.stepName;
    record["background"] = fault.background;
  }
  return record;
}

json Word(const results::FaultyWord& word) {
  json faults = json::array();
  for (const results::BitFault& fault : word.faults) faults.push_back(Fault(fault));
  return {{"address", word.address}, {"bits", word.bits}, {"faults", faults}};
}

// The PnP byte that gives the geometry identification filled in: the
// address width in bits 3-7, the width code in bits 0-2.
json MapDocument(const MapFacts& map) {
  if (!map.asked) return nullptr;
  json facts = {{"file", map.file}, {"written", map.written}};
  if (map.written) {
    facts["block-words"] = map.blockWords;
    facts["width"] = map.width;
    facts["height"] = map.height;
  }
  return facts;
}

json Module() {
  const link::ModuleGeometry& geometry = link::moduleGeometry;
  if (geometry.wordCount == 0) return nullptr;  // never identified
  for (int code = 0; code < 8; ++code) {
    const uint8_t pnp = static_cast<uint8_t>((geometry.addressWidth << 3) | code);
    if (link::GeometryFromPnp(pnp).dataWidth != geometry.dataWidth) continue;
    return {{"pnp-byte", pnp},
            {"data-width", geometry.dataWidth},
            {"address-width", geometry.addressWidth},
            {"word-count", geometry.wordCount},
            {"last-address", geometry.lastAddress}};
  }
  return nullptr;
}

// The program's own name, without the folder it was started from.
std::string ProgramName(const std::vector<std::string>& commandLine) {
  if (commandLine.empty()) return "";
  const std::string& path = commandLine[0];
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

struct RunReport::Results {
  json document = json::object();
};

std::string StatusMeaning(int status, std::string& signal) {
  switch (status) {
    case kExitSuccess:
      return "success";
    case kExitFailure:
      return "failure";
    case kExitUsage:
      return "usage";
    case kExitTestFailed:
      return "test-failed";
    default:
      break;
  }
  if (status > 128) {
    signal = InterruptName(status - 128);
    return "interrupted";
  }
  return "failure";
}

std::string UtcTimestamp(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto day = floor<days>(when);
  const year_month_day date{day};
  const hh_mm_ss<milliseconds> time{floor<milliseconds>(when - day)};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(date.year()),
                unsigned(date.month()), unsigned(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()),
                static_cast<int>(time.subseconds().count()));
  return text;
}

RunReport::RunReport(std::vector<std::string> commandLine, std::string command)
    : commandLine_(std::move(commandLine)),
      command_(std::move(command)),
      startWall_(std::chrono::system_clock::now()),
      startSteady_(std::chrono::steady_clock::now()),
      results_(std::make_unique<Results>()) {}

RunReport::~RunReport() = default;

void RunReport::ScanChain(const results::ChainOutcome& outcome) {
  results_->document["scan-chain"] = {{"passed", outcome.errorCount == 0},
                                      {"chain-offset", outcome.chainOffset},
                                      {"compared-bits", outcome.comparedBits},
                                      {"error-count", outcome.errorCount}};
}

void RunReport::MemoryTest(const results::MemoryTestOutcome& outcome) {
  json errors = json::array();
  for (const results::WordMismatch& error : outcome.errors) errors.push_back(Mismatch(error));
  results_->document["memory-test"] = {{"mode", outcome.mode},
                                       {"words-tested", outcome.wordsTested},
                                       {"error-count", outcome.errorCount},
                                       {"error-limit", outcome.errorLimit},
                                       {"errors", errors}};
}

void RunReport::Diagnosis(const results::DiagnosisStep& step) {
  json record = {{"step", step.name}, {"tested", step.tested}};
  if (!step.tested) record["untested-reason"] = step.untestedReason;
  if (step.name == "cells") {
    if (step.tested) {
      record["left-out-lines"] = step.leftOutLines;
      record["faulty-words"] = step.faultyWords;
      json words = json::array();
      for (const results::FaultyWord& word : step.words) words.push_back(Word(word));
      record["words"] = words;
    }
  } else {
    json verdicts = json::array();
    for (const results::LineVerdict& verdict : step.verdicts) verdicts.push_back(Verdict(verdict));
    record["verdicts"] = verdicts;
  }
  results_->document["diagnosis"].push_back(record);
}

void RunReport::Mismatches(const results::MismatchOutcome& outcome) {
  json mismatches = json::array();
  for (const results::WordMismatch& mismatch : outcome.mismatches) {
    mismatches.push_back(Mismatch(mismatch));
  }
  // The read-back of a verified write and the compare share their code; the
  // command tells them apart.
  const std::string check =
      !outcome.check.empty() ? outcome.check : (command_ == "-m" ? "compare" : "verify");
  results_->document[check] = {{"words-compared", outcome.wordsCompared},
                               {"mismatch-count", outcome.mismatchCount},
                               {"mismatches", mismatches}};
}

void RunReport::OutputBits(unsigned bits) {
  results_->document["output-bits"] = bits;
}

std::string RunReport::ResultsDocument() const {
  return results_->document.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string RunReport::Document(const RunEnd& end, const RunFacts& facts) const {
  const auto endWall = std::chrono::system_clock::now();
  const std::chrono::duration<double> duration = std::chrono::steady_clock::now() - startSteady_;
  std::string signal;
  json exit = {{"status", end.status}, {"meaning", StatusMeaning(end.status, signal)}};
  if (!signal.empty()) exit["signal"] = signal;
  exit["message"] = end.message.empty() ? json(nullptr) : json(end.message);
  const json document = {
      {"format", kReportFormat},
      {"tool", {{"name", ProgramName(commandLine_)}, {"version", OMBREL_VERSION}}},
      {"command-line", commandLine_},
      {"command", command_.empty() ? json(nullptr) : json(command_)},
      {"port", facts.port.empty() ? json(nullptr) : json(facts.port)},
      {"start", UtcTimestamp(startWall_)},
      {"end", UtcTimestamp(endWall)},
      {"duration-seconds", duration.count()},
      {"port-accesses", facts.portAccesses},
      {"module", Module()},
      {"exit", exit},
      {"results", results_->document},
      {"fail-map", MapDocument(facts.failMap)},
  };
  // A name that is not UTF-8 is kept with its bad bytes replaced.
  return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace ombrel::cli
