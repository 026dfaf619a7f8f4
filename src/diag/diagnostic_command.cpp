// The diagnostic command: the scan chain, data lines, address lines, then every cell.
#include "diag/diagnostic_command.h"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/run_failure.h"
#include "common/run_results.h"
#include "diag/address_line_check.h"
#include "diag/cell_fault_log.h"
#include "diag/data_line_check.h"
#include "diag/line_masks.h"
#include "diag/march_check.h"
#include "diag/memory_restore.h"
#include "diag/scan_chain_check.h"
#include "diag/verdict_lines.h"
#include "link/module_geometry.h"

namespace ombrel::diag {
namespace {

// Each step's heading, what it tests in its "cannot be tested" line, and
// its line for a pass. The heading is printed before the step runs; the
// rest is told from the step's record once it has run.
struct StepText {
  const char* name;
  const char* heading;
  const char* subject;
  const char* passed;
};

constexpr StepText kSteps[] = {
    {"scan-chain", "Testing the shift register\n", "shift register",
     "There were no errors in the shift register\n"},
    {"data-lines", "\nTesting the data lines\n", "data lines",
     "There were no errors on the data lines\n"},
    {"address-lines", "\nTesting the address lines\n", "address lines",
     "There were no errors on the address lines\n"},
    {"cells", "\nTesting every cell\n", "cells", "There were no errors in the cells\n"},
};

const StepText& TextOf(const std::string& name) {
  for (const StepText& step : kSteps) {
    if (name == step.name) return step;
  }
  return kSteps[0];
}

void PrintHeading(const char* name) {
  PrintText(TextOf(name).heading);
  FlushPrinted();
}

// "Left out: the words with a 1 on address line 4, 7 or 9, which alias\n".
std::string LeftOutLine(const std::vector<int>& lines, const char* why) {
  if (lines.empty()) return "";
  std::string text = "Left out: the words with a 1 on address line";
  for (size_t i = 0; i < lines.size(); ++i) {
    text += i == 0 ? " " : (i + 1 == lines.size() ? " or " : ", ");
    text += std::to_string(lines[i]);
  }
  return text + ", " + why + "\n";
}

// The left-out lines, those the address step could not judge apart from
// those that alias: told before the march runs.
std::string LeftOutText(const std::vector<int>& leftOut, uint32_t unjudgedLines) {
  std::vector<int> aliasing;
  std::vector<int> unjudged;
  for (int line : leftOut) (unjudgedLines & LineBit(line) ? unjudged : aliasing).push_back(line);
  return LeftOutLine(aliasing, "which alias") + LeftOutLine(unjudged, "which could not be judged");
}

// The cells' text after the march: the faulty words.
std::string CellsText(const results::DiagnosisStep& step) {
  std::string text;
  if (step.faultyWords == 0) return text + TextOf(step.name).passed;
  char count[96];
  std::snprintf(count, sizeof count, "There %s %" PRId64 " faulty word%s in the SRAM\n",
                step.faultyWords == 1 ? "was" : "were", step.faultyWords,
                step.faultyWords == 1 ? "" : "s");
  text += count;
  for (const results::FaultyWord& word : step.words) {
    text += FaultyWordLine(word, link::moduleGeometry.dataWidth);
  }
  const int64_t more = step.faultyWords - static_cast<int64_t>(step.words.size());
  if (more > 0) text += "and " + std::to_string(more) + " more\n";
  return text;
}

// Prints what the step found, below its heading, and hands its record to
// the sinks; true when it found a fault or could not test.
bool Report(const results::DiagnosisStep& step) {
  const StepText& text = TextOf(step.name);
  std::string body;
  if (!step.tested) {
    body = std::string("The ") + text.subject + " cannot be tested: " + step.untestedReason + "\n";
  } else if (step.name == "cells") {
    body = CellsText(step);
  } else if (step.verdicts.empty()) {
    body = text.passed;
  } else {
    for (const std::string& line : VerdictLines(step.verdicts)) body += line;
  }
  PrintText(body.c_str());
  results::Sinks().Diagnosis(step);
  return !step.tested || !step.verdicts.empty() || step.faultyWords > 0;
}

results::DiagnosisStep Untested(const char* name, const char* reason) {
  results::DiagnosisStep step;
  step.name = name;
  step.tested = false;
  step.untestedReason = reason;
  return step;
}

std::vector<int> LinesOf(uint32_t lines) {
  std::vector<int> listed;
  for (int line = 0; line < 32; ++line) {
    if (lines & LineBit(line)) listed.push_back(line);
  }
  return listed;
}

std::unique_ptr<CellFaultLog> ObtainRecords(uint32_t goodLines) {
  const link::ModuleGeometry& geometry = link::moduleGeometry;
  try {
    return std::make_unique<CellFaultLog>(geometry.wordCount, geometry.dataWidth, goodLines);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return nullptr;
}

// The chain's verdict, none when it passed; its outcome goes to the sinks
// as the tests' does.
std::optional<results::LineVerdict> CheckChain(uint32_t base) {
  const ChainEcho echo = ShiftPatternThroughChain(base);
  const int offset = link::moduleGeometry.dataWidth + link::moduleGeometry.addressWidth;
  results::Sinks().ScanChain(CompareChainEcho(echo, offset));
  return ExplainChain(echo, offset);
}

constexpr const char* kNoDataLine = "no data line works";
// A write frame needs every stage of the chain the geometry gives.
constexpr const char* kChainTooShort = "its frames do not fit in the shorter shift register";

bool CheckEveryCell(CellFaultLog& log, const AddressLineFindings& address, uint32_t base) {
  PrintHeading("cells");
  if (log.goodLines() == 0) return Report(Untested("cells", kNoDataLine));
  const uint32_t leftOutLines = address.faultyLines | address.unjudgedLines;
  results::DiagnosisStep step;
  step.name = "cells";
  step.leftOutLines = LinesOf(leftOutLines);
  PrintText(LeftOutText(step.leftOutLines, address.unjudgedLines).c_str());
  FlushPrinted();
  RunMarch(log, leftOutLines, base);
  step.faultyWords = log.faultyWords();
  step.words = log.WordRecords();
  return Report(step);
}

// The three memory steps after the first look; true when one found a fault.
bool DiagnoseLooked(CellFaultLog& records, int width, uint32_t base) {
  const DataLineFindings data = CheckDataLines(base);
  bool faulty = Report(results::LineStep("data-lines", data.records));
  const uint32_t goodLines = WordMaskFor(width) & ~data.faultyLines;

  PrintHeading("address-lines");
  const AddressLineFindings address = CheckAddressLines(goodLines, base);
  faulty |= Report(goodLines == 0 ? Untested("address-lines", kNoDataLine)
                                  : results::LineStep("address-lines", address.records));

  records.SetGoodLines(goodLines);
  faulty |= CheckEveryCell(records, address, base);
  return faulty;
}

// The memory steps that a chain too short for a frame leaves out.
void ReportUntestedMemory() {
  for (const char* name : {"data-lines", "address-lines", "cells"}) {
    PrintHeading(name);
    Report(Untested(name, kChainTooShort));
  }
}

}  // namespace

int DiagnoseMemory(uint32_t base) {
  link::RequireSupportedModule();
  const int width = link::moduleGeometry.dataWidth;
  if (width == 0) {
    throw RunFailure(
        "the module reports words of 0 bits, which hold nothing to diagnose; "
        "no frame was sent");
  }
  // Taken before the first frame; the data lines found faulty are masked
  // out once they are known.
  std::unique_ptr<CellFaultLog> records = ObtainRecords(WordMaskFor(width));
  if (!records) {
    Print("not enough memory\n");
    return kExitFailure;
  }
  PrintHeading("scan-chain");
  std::optional<results::LineVerdict> chain;
  try {
    chain = CheckChain(base);
  } catch (const std::bad_alloc&) {
    Print("not enough memory\n");
    return kExitFailure;
  }
  std::vector<results::LineVerdict> chainVerdicts;
  if (chain) chainVerdicts.push_back(*chain);
  const bool chainFaulty = Report(results::LineStep("scan-chain", chainVerdicts));
  if (chain && chain->kind == "chain-shorter") {
    ReportUntestedMemory();
    return kExitTestFailed;
  }
  PrintHeading("data-lines");
  results::Sinks().CellTestBegins(link::moduleGeometry.wordCount, width, true);
  LookAtEveryWord(*records, base);
  // From the first write on, a run that ends early leaves the words changed.
  try {
    const bool faulty = DiagnoseLooked(*records, width, base);
    WriteWordsBack(
        link::moduleGeometry.wordCount,
        [&](int64_t address) { return records->firstLook(address); }, base);
    return faulty || chainFaulty ? kExitTestFailed : kExitSuccess;
  } catch (const RunFailure& failure) {
    throw RunFailure(std::string(failure.what()) + "; the memory was not restored",
                     failure.status());
  } catch (const std::bad_alloc&) {
    throw RunFailure("out of memory; the memory was not restored");
  }
}

}  // namespace ombrel::diag
