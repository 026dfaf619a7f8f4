// The fail map's caption: the run's verdicts in words, one a line.
#include "cli/fail_map_caption.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace ombrel::cli {
namespace {

std::string Hex(int64_t value, int digits = 1) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*" PRIx64, digits, static_cast<uint64_t>(value));
  return text;
}

std::string Count(int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "data-lines" as "data lines".
std::string Words(std::string text) {
  std::replace(text.begin(), text.end(), '-', ' ');
  return text;
}

std::string Lines(const std::vector<int>& lines) {
  std::string text = lines.size() == 1 ? "line " : "lines ";
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += i + 1 == lines.size() ? " and " : ", ";
    text += std::to_string(lines[i]);
  }
  return text;
}

std::string LineVerdictText(const results::LineVerdict& verdict) {
  std::string text = Words(verdict.kind);
  if (!verdict.lines.empty()) text += ": " + Lines(verdict.lines);
  if (verdict.level >= 0) text += " at " + std::to_string(verdict.level);
  if (!verdict.addresses.empty()) {
    text += verdict.lines.empty() ? ": words " : ", words ";
    for (size_t i = 0; i < verdict.addresses.size(); ++i) {
      text += (i > 0 ? ", " : "") + Hex(verdict.addresses[i]);
    }
  }
  return text;
}

std::string BitFaultText(const results::BitFault& fault) {
  std::string text = "bit " + std::to_string(fault.bit) + " ";
  if (fault.kind == "stuck") return text + "stuck at " + std::to_string(fault.level);
  if (fault.kind == "failed-in-step") {
    return text + "failed in step " + std::to_string(fault.step) +
           (fault.stepName.empty() ? "" : " (" + fault.stepName + ")");
  }
  return text + Words(fault.kind);
}

std::string FaultyWordText(const results::FaultyWord& word) {
  std::string text = "word " + Hex(word.address) + ":";
  for (size_t i = 0; i < word.faults.size(); ++i) {
    text += (i > 0 ? ", " : " ") + BitFaultText(word.faults[i]);
  }
  if (word.faults.empty()) text += " bits " + Hex(word.bits, 2) + " failed";
  return text;
}

}  // namespace

std::vector<std::string> MemoryTestVerdicts(const results::MemoryTestOutcome& outcome) {
  std::vector<std::string> lines;
  const std::string head = "memory test (" + std::string(outcome.mode) + "): ";
  if (outcome.errorCount == 0) {
    lines.push_back(head + "no errors in " + Count(outcome.wordsTested, "word", "words"));
    return lines;
  }
  lines.push_back(head + Count(outcome.errorCount, "error", "errors") + " in " +
                  Count(outcome.wordsTested, "word", "words"));
  for (const results::WordMismatch& error : outcome.errors) {
    lines.push_back("address " + Hex(error.address) + ": expected " + Hex(error.expected, 2) +
                    ", read " + Hex(error.read, 2));
  }
  return lines;
}

std::vector<std::string> DiagnosisVerdicts(const results::DiagnosisStep& step) {
  std::vector<std::string> lines;
  const std::string name = Words(step.name);
  if (!step.tested) {
    lines.push_back(name + ": not tested" +
                    (step.untestedReason.empty() ? "" : ": " + step.untestedReason));
    return lines;
  }
  if (step.name == "cells") {
    lines.push_back(name + ": " +
                    (step.faultyWords == 0
                         ? std::string("no faulty word")
                         : Count(step.faultyWords, "faulty word", "faulty words")));
    for (const results::FaultyWord& word : step.words) lines.push_back(FaultyWordText(word));
    return lines;
  }
  if (step.verdicts.empty()) lines.push_back(name + ": no fault");
  for (const results::LineVerdict& verdict : step.verdicts) {
    lines.push_back(LineVerdictText(verdict));
  }
  return lines;
}

}  // namespace ombrel::cli
