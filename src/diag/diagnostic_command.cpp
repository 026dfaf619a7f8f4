// The diagnostic command: data lines, address lines, then every cell.
#include "diag/diagnostic_command.h"

#include <bit>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <new>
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
#include "link/module_geometry.h"

namespace ombrel::diag {
namespace {

// A step's verdict lines, or its line for a pass; true when it found a fault.
bool PrintVerdicts(const std::vector<std::string>& verdicts, const char* passed) {
  if (verdicts.empty()) {
    PrintText(passed);
    return false;
  }
  for (const std::string& verdict : verdicts) PrintText(verdict.c_str());
  return true;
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

// "Left out: the words with a 1 on address line 4, 7 or 9, which alias\n".
void PrintLeftOut(uint32_t lines, const char* why) {
  std::string text = "Left out: the words with a 1 on address line";
  const int count = std::popcount(lines);
  int listed = 0;
  for (int line = 0; line < 32; ++line) {
    if (!(lines & LineBit(line))) continue;
    text += listed == 0 ? " " : (listed == count - 1 ? " or " : ", ");
    text += std::to_string(line);
    ++listed;
  }
  text.append(", ").append(why).append("\n");
  PrintText(text.c_str());
}

std::vector<int> LinesOf(uint32_t lines) {
  std::vector<int> listed;
  for (int line = 0; line < 32; ++line) {
    if (lines & LineBit(line)) listed.push_back(line);
  }
  return listed;
}

results::DiagnosisStep Untested(const char* name) {
  results::DiagnosisStep step;
  step.name = name;
  step.tested = false;
  step.untestedReason = "no data line works";
  return step;
}

bool CheckEveryCell(CellFaultLog& log, const AddressLineFindings& address, uint32_t base) {
  const uint32_t leftOutLines = address.faultyLines | address.unjudgedLines;
  Print("\nTesting every cell\n");
  if (log.goodLines() == 0) {
    Print("The cells cannot be tested: no data line works\n");
    results::Sinks().Diagnosis(Untested("cells"));
    return true;
  }
  if (address.faultyLines != 0) PrintLeftOut(address.faultyLines, "which alias");
  if (address.unjudgedLines != 0) PrintLeftOut(address.unjudgedLines, "which could not be judged");
  FlushPrinted();
  RunMarch(log, leftOutLines, base);
  results::DiagnosisStep step;
  step.name = "cells";
  step.leftOutLines = LinesOf(leftOutLines);
  step.faultyWords = log.faultyWords();
  step.words = log.WordRecords();
  results::Sinks().Diagnosis(step);
  if (log.faultyWords() == 0) {
    Print("There were no errors in the cells\n");
    return false;
  }
  Print("There were %" PRId64 " faulty words in the SRAM\n", log.faultyWords());
  for (const std::string& line : log.WordLines()) PrintText(line.c_str());
  return true;
}

// The three steps after the first look; true when one found a fault.
bool DiagnoseLooked(CellFaultLog& records, int width, uint32_t base) {
  const DataLineFindings data = CheckDataLines(base);
  bool faulty = PrintVerdicts(data.verdicts, "There were no errors on the data lines\n");
  results::Sinks().Diagnosis(results::LineStep("data-lines", data.records));
  const uint32_t goodLines = WordMaskFor(width) & ~data.faultyLines;

  Print("\nTesting the address lines\n");
  FlushPrinted();
  const AddressLineFindings address = CheckAddressLines(goodLines, base);
  faulty |= PrintVerdicts(address.verdicts, "There were no errors on the address lines\n");
  results::Sinks().Diagnosis(goodLines == 0 ? Untested("address-lines")
                                            : results::LineStep("address-lines", address.records));

  records.SetGoodLines(goodLines);
  faulty |= CheckEveryCell(records, address, base);
  return faulty;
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
  Print("Testing the data lines\n");
  FlushPrinted();
  results::Sinks().CellTestBegins(link::moduleGeometry.wordCount, width, true);
  LookAtEveryWord(*records, base);
  // From the first write on, a run that ends early leaves the words changed.
  try {
    const bool faulty = DiagnoseLooked(*records, width, base);
    WriteWordsBack(
        link::moduleGeometry.wordCount,
        [&](int64_t address) { return records->firstLook(address); }, base);
    return faulty ? kExitTestFailed : kExitSuccess;
  } catch (const RunFailure& failure) {
    throw RunFailure(std::string(failure.what()) + "; the memory was not restored",
                     failure.status());
  } catch (const std::bad_alloc&) {
    throw RunFailure("out of memory; the memory was not restored");
  }
}

}  // namespace ombrel::diag
