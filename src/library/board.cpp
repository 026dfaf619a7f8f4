// The library's board: the commands of the tool as calls that hand back data.
#include <csignal>
#include <cstdio>
#include <string>
#include <utility>

#include "common/console.h"
#include "common/notice.h"
#include "common/run_failure.h"
#include "diag/diagnostic_command.h"
#include "diag/memory_check.h"
#include "diag/scan_chain_check.h"
#include "library/board_call.h"
#include "library/board_opening.h"
#include "library/memory_calls.h"
#include "library/result_records.h"
#include "link/identification.h"
#include "ombrel/ombrel.h"

namespace ombrel {
namespace {

// The report's module record: the PnP byte that gives the geometry found.
Module ModuleOf(const link::ModuleGeometry& geometry) {
  Module module{0, geometry.dataWidth, geometry.addressWidth, geometry.wordCount,
                geometry.lastAddress};
  for (int code = 0; code < 8; ++code) {
    const uint8_t pnp = static_cast<uint8_t>((geometry.addressWidth << 3) | code);
    if (link::GeometryFromPnp(pnp).dataWidth != geometry.dataWidth) continue;
    module.pnpByte = pnp;
    break;
  }
  return module;
}

// The memory test after the scan chain test, as the tool's -t and -s run
// them: where the memory test cannot be carried out after the chain test
// found errors, the failure's message stands with the test status.
int ChainThenMemory(int (*memoryTest)(uint32_t), uint32_t base) {
  const int chain = diag::TestScanChain(base);
  if (chain == kExitFailure) return chain;
  int memory = kExitSuccess;
  try {
    memory = memoryTest(base);
  } catch (const RunFailure& failure) {
    if (chain != kExitTestFailed || failure.status() != kExitFailure) throw;
    throw RunFailure(failure.what(), kExitTestFailed);
  }
  if (memory == kExitFailure) return memory;
  return (chain == kExitTestFailed || memory == kExitTestFailed) ? kExitTestFailed : kExitSuccess;
}

// A test or diagnosis that returned neither a pass nor faults found could
// not be carried out: its notices, if any, say why.
void RequireRan(int status) {
  if (status == kExitSuccess || status == kExitTestFailed) return;
  std::string message;
  for (const std::string& notice : NoticesWritten()) {
    message += (message.empty() ? "" : "\n") + notice;
  }
  if (message.empty()) message = "the run could not be carried out";
  throw RunFailure(message, status);
}

Result Outcome(int status, library::ResultRecords& records) {
  return {status == kExitSuccess, status, records.Take()};
}

}  // namespace

Error::Error(const std::string& message, int status, std::vector<Mismatch> mismatches)
    : std::runtime_error(message),
      status_(status),
      mismatches_(std::make_shared<const std::vector<Mismatch>>(std::move(mismatches))) {}

Board::Board(const std::string& port, const SimulatedBoardOptions& sim)
    : state_(std::make_unique<State>()) {
  const bool silent = SilenceConsole(true);
  try {
    std::unique_ptr<port::PortBackend> backend = library::OpenBoardPort(port, sim);
    state_->port = backend->Describe();
    state_->board = std::make_unique<link::Board>(std::move(backend));
  } catch (const RunFailure& failure) {
    SilenceConsole(silent);
    throw Error(failure.what(), failure.status());
  }
  SilenceConsole(silent);
  Probe();
}

Board::~Board() = default;
Board::Board(Board&&) noexcept = default;
Board& Board::operator=(Board&&) noexcept = default;

const Module& Board::module() const {
  return state_->module;
}

std::string Board::port() const {
  return state_->port;
}

void Board::SetProgress(ProgressCallback progress) {
  state_->progress = std::move(progress);
}

void Board::Cancel() {
  state_->board->Cancel(SIGINT);
}

const Module& Board::Probe() {
  library::RunOnBoard(*state_, nullptr, [this] {
    link::IdentifyModule(0, state_->board->base());
    state_->module = ModuleOf(link::moduleGeometry);
  });
  return state_->module;
}

Result Board::Test(bool slow) {
  library::ResultRecords records(slow ? "-s" : "-t");
  int status = kExitSuccess;
  library::RunOnBoard(*state_, &records, [&] {
    status =
        ChainThenMemory(slow ? diag::TestMemorySlow : diag::TestMemoryFast, state_->board->base());
    RequireRan(status);
  });
  return Outcome(status, records);
}

Result Board::Diagnose() {
  library::ResultRecords records("-d");
  int status = kExitSuccess;
  library::RunOnBoard(*state_, &records, [&] {
    status = diag::DiagnoseMemory(state_->board->base());
    RequireRan(status);
  });
  return Outcome(status, records);
}

int Board::Read(int64_t address) {
  int word = 0;
  library::RunOnBoard(*state_, nullptr,
                      [&] { word = library::ReadWord(address, state_->board->base()); });
  return word;
}

std::vector<uint8_t> Board::Read(int64_t start, int64_t end) {
  std::vector<uint8_t> words;
  library::RunOnBoard(*state_, nullptr,
                      [&] { words = library::ReadWords(start, end, state_->board->base()); });
  return words;
}

void Board::Write(int64_t address, int value, bool verify) {
  library::RunOnBoard(*state_, nullptr, [&] {
    library::WriteWord(address, value, state_->board->base());
    const uint8_t word = library::WordValue(value);
    if (verify) library::VerifyWords(address, std::span(&word, 1), state_->board->base());
  });
}

void Board::Write(int64_t start, std::span<const uint8_t> data, bool verify) {
  library::RunOnBoard(*state_, nullptr, [&] {
    library::WriteWords(start, data, state_->board->base());
    if (verify) library::VerifyWords(start, data, state_->board->base());
  });
}

void Board::Fill(int64_t start, int64_t end, int value, bool verify) {
  library::RunOnBoard(*state_, nullptr, [&] {
    const std::vector<uint8_t> words = library::FillWords(start, end, value);
    library::WriteWords(start, words, state_->board->base());
    if (verify) library::VerifyWords(start, words, state_->board->base());
  });
}

void Board::Clear(bool verify) {
  Clear(0, state_->module.lastAddress, verify);
}

void Board::Clear(int64_t start, int64_t end, bool verify) {
  library::RunOnBoard(*state_, nullptr, [&] {
    library::ClearWords(start, end, state_->board->base());
    if (verify) {
      library::VerifyWords(start, library::FillWords(start, end, 0), state_->board->base());
    }
  });
}

std::vector<Mismatch> Board::Compare(int64_t start, std::span<const uint8_t> data) {
  std::vector<Mismatch> mismatches;
  library::RunOnBoard(*state_, nullptr, [&] {
    mismatches = library::CompareWords(start, data, state_->board->base());
  });
  return mismatches;
}

void Board::Verify(int64_t start, std::span<const uint8_t> data) {
  library::RunOnBoard(*state_, nullptr,
                      [&] { library::VerifyWords(start, data, state_->board->base()); });
}

}  // namespace ombrel
