// What the commands found, as plain data, and the sinks that keep it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ombrel::results {

struct ChainOutcome {
  int chainOffset = 0;   // bit cycles between a bit sent and its echo
  int comparedBits = 0;  // positions compared
  int errorCount = 0;    // positions that differed
};

// One word that did not read back as written.
struct WordMismatch {
  int64_t address = 0;
  uint32_t expected = 0;
  uint32_t read = 0;
};

struct MemoryTestOutcome {
  const char* mode = "";  // "fast" or "slow"
  int64_t wordsTested = 0;
  int64_t errorCount = 0;
  int64_t errorLimit = 0;            // the most errors kept
  std::vector<WordMismatch> errors;  // the lowest addresses, up to errorLimit
};

// One verdict of the scan chain, data-line or address-line step.
struct LineVerdict {
  std::string kind;                // "data-line-stuck", "address-lines-shorted", ...
  std::vector<int> lines;          // one line, or the two that are shorted; none for the chain
  int level = -1;                  // the level a stuck data line or chain output holds, else -1
  std::vector<int64_t> addresses;  // words that alias with no line to blame
  int stages = -1;                 // how much longer or shorter the chain is, else -1
};

inline LineVerdict MakeVerdict(std::string kind, std::vector<int> lines, int level = -1,
                               std::vector<int64_t> addresses = {}) {
  LineVerdict verdict;
  verdict.kind = std::move(kind);
  verdict.lines = std::move(lines);
  verdict.level = level;
  verdict.addresses = std::move(addresses);
  return verdict;
}

// How one bit of a faulty word failed.
struct BitFault {
  int bit = 0;
  std::string kind;  // "stuck", "cannot-rise", "cannot-fall", "failed-in-step"
  int level = -1;    // for "stuck"
  int step = 0;      // for "failed-in-step": the march step and its background
  std::string stepName;
  uint32_t background = 0;
};

struct FaultyWord {
  int64_t address = 0;
  uint32_t bits = 0;  // the failing bits
  std::vector<BitFault> faults;
};

struct DiagnosisStep {
  std::string name;  // "scan-chain", "data-lines", "address-lines", "cells"
  bool tested = true;
  std::string untestedReason;         // why the step could not run
  std::vector<LineVerdict> verdicts;  // data and address lines
  std::vector<int> leftOutLines;      // cells: address lines whose words were left out
  int64_t faultyWords = 0;            // cells
  std::vector<FaultyWord> words;      // cells: the lowest faulty words, as shown
};

// A step of the line checks that ran, with its verdicts.
inline DiagnosisStep LineStep(std::string name, std::vector<LineVerdict> verdicts) {
  DiagnosisStep step;
  step.name = std::move(name);
  step.verdicts = std::move(verdicts);
  return step;
}

struct MismatchOutcome {
  std::string check;  // "verify" or "compare"; "" for the one the command does
  int64_t wordsCompared = 0;
  int64_t mismatchCount = 0;
  std::vector<WordMismatch> mismatches;  // the first ones, as shown
};

// The cell test's reads, for a picture of the memory. Reads expecting a 1
// and a 0 are counted per data line so that a bit which failed every one
// of them can be told from one that failed some. A cell that cannot fall
// still passes the reads expecting 0 that come before the first read
// expecting 1 (and one that cannot rise those before the first 0).
struct MarchReads {
  int dataWidth = 0;
  int readsExpectingOne[8] = {};
  int readsExpectingZero[8] = {};
  int zerosBeforeFirstOne[8] = {};
  int onesBeforeFirstZero[8] = {};
};

// Receives what a run finds: each command hands over a result in one call
// as it ends; the cell reads that fail arrive as they happen. Every method
// does nothing unless a sink wants it.
class ResultSink {
 public:
  virtual ~ResultSink() = default;
  virtual void ScanChain(const ChainOutcome&) {}
  virtual void MemoryTest(const MemoryTestOutcome&) {}
  virtual void Diagnosis(const DiagnosisStep&) {}
  virtual void Mismatches(const MismatchOutcome&) {}
  virtual void OutputBits(unsigned) {}

  // A memory test or the cell test is about to read the words.
  virtual void CellTestBegins(int64_t /*wordCount*/, int /*dataWidth*/, bool /*repeatedReads*/) {}
  // The value a word held before the cell test wrote it.
  virtual void FirstLook(int64_t /*address*/, uint32_t /*value*/) {}
  // A read of `address` whose `failing` bits differed from `expected`.
  virtual void ReadFailed(int64_t /*address*/, uint32_t /*expected*/, uint32_t /*failing*/) {}
  // The cell test is over; `leftOutLines` are the address lines whose words it skipped.
  virtual void CellTestEnds(const MarchReads&, uint32_t /*leftOutLines*/) {}
};

// Every sink installed on this thread, as one: each call goes to all of
// them in turn.
ResultSink& Sinks();

// Adds a sink that the run's results go to; it must outlive the run or be
// removed. RemoveAllSinks leaves none (for the end of a run and for tests).
void AddSink(ResultSink* sink);
void RemoveAllSinks();

}  // namespace ombrel::results
