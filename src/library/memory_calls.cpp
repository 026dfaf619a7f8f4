// The memory calls of the library, on the bound board.
#include "library/memory_calls.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/run_failure.h"
#include "link/memory_frames.h"
#include "link/module_geometry.h"
#include "transfer/range_arguments.h"
#include "transfer/verify_report.h"
#include "transfer/word_transfers.h"

namespace ombrel::library {
namespace {

unsigned long LastAddress() {
  return static_cast<unsigned long>(link::moduleGeometry.lastAddress);
}

void RequireAddress(int64_t address) {
  link::RequireSupportedModule();
  if (transfer::IsValidAddress(address)) return;
  // As the tool shows an address it cannot hold: its low 32 bits, or all ones.
  const unsigned long shown =
      address >= INT32_MIN && address <= UINT32_MAX ? static_cast<uint32_t>(address) : 0xFFFFFFFFul;
  char text[96];
  std::snprintf(text, sizeof text, "Address %lx is out of the range for this SRAM (0-%lx)", shown,
                LastAddress());
  throw RunFailure(text);
}

// The tool's ranges hold two words at least; a call's may hold one.
void RequireRange(int64_t start, int64_t end) {
  link::RequireSupportedModule();
  if (transfer::IsValidAddress(start) && transfer::IsValidAddress(end) && start <= end) return;
  char text[96];
  std::snprintf(text, sizeof text,
                "Problems parsing the range.  Both values should be between (0-%lx)",
                LastAddress());
  throw RunFailure(text);
}

}  // namespace

uint8_t WordValue(int value) {
  if (value < 0 || value > 0xFF) {
    throw RunFailure("the value " + std::to_string(value) + " is not a word of 8 bits (0-ff)",
                     kExitUsage);
  }
  return static_cast<uint8_t>(value);
}

int ReadWord(int64_t address, uint32_t base) {
  RequireAddress(address);
  return link::ReadWordAt(static_cast<int32_t>(address), base);
}

std::vector<uint8_t> ReadWords(int64_t start, int64_t end, uint32_t base) {
  RequireRange(start, end);
  return transfer::ReadWordsFrom(static_cast<int32_t>(start),
                                 static_cast<uint64_t>(end - start) + 1, base);
}

void WriteWord(int64_t address, int value, uint32_t base) {
  RequireAddress(address);
  const uint8_t word = WordValue(value);
  link::WriteWordAt(static_cast<int32_t>(address), word, base);
}

void WriteWords(int64_t start, std::span<const uint8_t> data, uint32_t base) {
  if (data.empty()) return;
  RequireRange(start, start + static_cast<int64_t>(data.size()) - 1);
  transfer::SendWrites([&] { transfer::WriteWordsFrom(static_cast<int32_t>(start), data, base); },
                       nullptr);
}

// As the tool's clear sends its frames.
void ClearWords(int64_t start, int64_t end, uint32_t base) {
  RequireRange(start, end);
  transfer::ClearWordsFrom(static_cast<int32_t>(start), static_cast<int32_t>(end), base);
}

std::vector<uint8_t> FillWords(int64_t start, int64_t end, int value) {
  RequireRange(start, end);
  return std::vector<uint8_t>(static_cast<size_t>(end - start) + 1, WordValue(value));
}

std::vector<Mismatch> CompareWords(int64_t start, std::span<const uint8_t> expected,
                                   uint32_t base) {
  std::vector<Mismatch> mismatches;
  if (expected.empty()) return mismatches;
  const std::vector<uint8_t> found =
      ReadWords(start, start + static_cast<int64_t>(expected.size()) - 1, base);
  const uint8_t mask = transfer::ModuleWordMask();
  for (size_t i = 0; i < expected.size(); ++i) {
    if (((expected[i] ^ found[i]) & mask) == 0) continue;
    mismatches.push_back(
        {start + static_cast<int64_t>(i), static_cast<uint32_t>(expected[i] & mask), found[i]});
  }
  return mismatches;
}

void VerifyWords(int64_t start, std::span<const uint8_t> expected, uint32_t base) {
  std::vector<Mismatch> mismatches = CompareWords(start, expected, base);
  if (mismatches.empty()) return;
  const std::string line = std::to_string(mismatches.size()) +
                           (mismatches.size() == 1 ? " word differs" : " words differ");
  throw Error(line, kExitTestFailed, std::move(mismatches));
}

}  // namespace ombrel::library
