// The verify report: the words read back against the words written or expected.
#include "transfer/verify_report.h"

#include <cstdio>

#include "common/console.h"
#include "common/run_failure.h"
#include "common/run_results.h"
#include "link/module_geometry.h"

namespace ombrel::transfer {

int WordComparison::Report() const {
  results::MismatchOutcome outcome;
  outcome.wordsCompared = static_cast<int64_t>(checked_);
  outcome.mismatchCount = static_cast<int64_t>(differing_);
  for (const Difference& difference : shown_) {
    outcome.mismatches.push_back({difference.address, difference.expected, difference.read});
  }
  results::Sinks().Mismatches(outcome);
  if (differing_ == 0) {
    Print("Verified %llu word%s\n", static_cast<unsigned long long>(checked_),
          checked_ == 1 ? "" : "s");
    return kExitSuccess;
  }
  const char* const line = with_ == ComparedWith::kFile
                               ? "address %lx: file holds %x, memory holds %x\n"
                               : "address %lx: wrote %x, read %x\n";
  for (const Difference& difference : shown_) {
    Print(line, static_cast<unsigned long>(difference.address), difference.expected,
          difference.read);
  }
  Print("%llu %s\n", static_cast<unsigned long long>(differing_),
        differing_ == 1 ? "word differs" : "words differ");
  return kExitTestFailed;
}

uint8_t ModuleWordMask() {
  const int32_t width = link::moduleGeometry.dataWidth;
  if (width >= 8) return 0xFF;
  return static_cast<uint8_t>((1u << width) - 1);
}

}  // namespace ombrel::transfer
