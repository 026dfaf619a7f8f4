// ombrel as a library: a board opened from any --port form, or a simulated
// one, and the commands of the tool as calls that hand back data.
//
// Nothing here prints. A call's results are the records the tool's JSON
// report holds; a failure is an Error carrying the message the tool prints
// for the same failure (without its "ombrel: " prefix) and the exit status
// it ends with. Ranges are inclusive, as the tool's are.
//
// Each board is its own: two boards run in two threads at once. One board
// runs one call at a time; a second call on it while one runs is an Error.
// Opening a board whose port another run has waits for its turn, trying
// again every 20 ms, with no signal handler, timer or signal mask of the
// program touched.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel {

// One word that did not read back as expected.
struct Mismatch {
  int64_t address = 0;
  uint32_t expected = 0;
  uint32_t found = 0;
  bool operator==(const Mismatch&) const = default;
};

// A failed call: the tool's message and exit status for the same failure
// (1 a command that could not be carried out, 2 a refused argument, 3 a
// verify that found differences, 128 + N a run ended by signal N or
// cancelled).
class Error : public std::runtime_error {
 public:
  Error(const std::string& message, int status, std::vector<Mismatch> mismatches = {});
  int status() const { return status_; }
  // For a verify that found differences: every word that differs.
  const std::vector<Mismatch>& mismatches() const { return *mismatches_; }

 private:
  int status_;
  std::shared_ptr<const std::vector<Mismatch>> mismatches_;
};

// The module identification found, as the report's "module" record.
struct Module {
  int pnpByte = 0;
  int dataWidth = 0;
  int addressWidth = 0;
  int64_t wordCount = 0;
  int64_t lastAddress = 0;
};

// The records of the report's "results", one member each.
struct ScanChainRecord {
  bool passed = false;
  int chainOffset = 0;
  int comparedBits = 0;
  int errorCount = 0;
};

struct MemoryTestRecord {
  std::string mode;  // "fast" or "slow"
  int64_t wordsTested = 0;
  int64_t errorCount = 0;
  int64_t errorLimit = 0;
  std::vector<Mismatch> errors;  // the lowest addresses, up to errorLimit
};

struct LineVerdict {
  std::string kind;  // "data-line-stuck", "address-lines-shorted", ...
  std::vector<int> lines;
  int level = -1;  // a stuck data line's level, else -1
  std::vector<int64_t> addresses;
};

struct BitFault {
  int bit = 0;
  std::string kind;  // "stuck", "cannot-rise", "cannot-fall", "failed-in-step"
  int level = -1;
  int step = 0;
  std::string stepName;
  uint32_t background = 0;
};

struct FaultyWord {
  int64_t address = 0;
  uint32_t bits = 0;
  std::vector<BitFault> faults;
};

struct DiagnosisStep {
  std::string name;  // "data-lines", "address-lines", "cells"
  bool tested = true;
  std::string untestedReason;
  std::vector<LineVerdict> verdicts;
  std::vector<int> leftOutLines;
  int64_t faultyWords = 0;
  std::vector<FaultyWord> words;
};

struct Results {
  std::optional<ScanChainRecord> scanChain;
  std::optional<MemoryTestRecord> memoryTest;
  std::vector<DiagnosisStep> diagnosis;
  // The report's "results" object itself, as JSON text.
  std::string json;
};

// What a test or diagnosis found.
struct Result {
  bool passed = false;
  int status = 0;  // the tool's exit status for the same run: 0 or 3
  Results results;
};

// How a simulated board ("sim") is set up, as ombrel-sim's options do.
struct SimulatedBoardOptions {
  // The SRAM image: "" for ombrel-sim's default state file, "none" for a
  // memory that starts at 0 and is discarded (--sim-sram).
  std::string sram;
  int pnp = -1;                     // the PnP byte (--sim-pnp), -1 the default
  std::vector<std::string> faults;  // --sim-fault specs
  std::string adapter;              // "ft232h", "ft2232h", "ft232r" (--sim-adapter), or ""
};

// Called as the tool's progress line would be: `what` names the phase
// ("memory test, writing"), `done` of `total` words. An exception it throws
// ends the call as an interrupt does (the data register's nibble given
// back) and is then thrown from the call.
using ProgressCallback = std::function<void(std::string_view what, uint64_t done, uint64_t total)>;

class Board {
 public:
  // Opens the board on `port` (any --port form: "ftdi", "/dev/parport0",
  // "0x378", ...; "" the default port) or, for "sim", a simulated board,
  // takes its port's turn and identifies its module. Throws Error.
  explicit Board(const std::string& port, const SimulatedBoardOptions& sim = {});
  ~Board();  // gives the port back
  // A board moved from holds nothing and takes no call.
  Board(Board&&) noexcept;
  Board& operator=(Board&&) noexcept;

  const Module& module() const;
  // Which port and how it is reached, as the tool's messages say it.
  std::string port() const;

  // Replaces the progress callback (nullptr: none); between calls, not
  // while one runs.
  void SetProgress(ProgressCallback progress);
  // From any thread: ends the call under way as Ctrl-C ends the tool's run
  // (Error, 130), at the end of its current frame.
  void Cancel();

  Result Test(bool slow = false);  // -t, -s
  Result Diagnose();               // -d
  const Module& Probe();           // -p: identifies the module again

  int Read(int64_t address);
  std::vector<uint8_t> Read(int64_t start, int64_t end);
  // With `verify`, the words are read back; a difference throws Error with
  // status 3, its message the tool's last line of the verify report.
  void Write(int64_t address, int value, bool verify = false);
  void Write(int64_t start, std::span<const uint8_t> data, bool verify = false);
  void Fill(int64_t start, int64_t end, int value, bool verify = false);
  void Clear(bool verify = false);  // the whole memory
  void Clear(int64_t start, int64_t end, bool verify = false);
  // The words from `start` against `data`: every one that differs.
  std::vector<Mismatch> Compare(int64_t start, std::span<const uint8_t> data);
  // The same as a check: a difference throws Error as a verify does.
  void Verify(int64_t start, std::span<const uint8_t> data);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace ombrel
