// The words an image file holds, as runs of consecutive addresses, and the
// checks that every format's reader shares.
#include "image/image_words.h"

#include <cstdio>
#include <iterator>

#include "common/run_failure.h"

namespace ombrel::image {
namespace {

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

std::string WhereWordsMayGo(const ImageLimits& limits) {
  const std::string span = Hex(limits.first) + "-" + Hex(limits.last);
  return limits.wholeMemory ? "the memory (" + span + ")" : "the range " + span;
}

void RefuseLine(const ImageLimits& limits, uint64_t line, const std::string& why) {
  throw RunFailure(limits.fileName + " line " + std::to_string(line) + ": " + why);
}

void RefuseFile(const ImageLimits& limits, const std::string& why) {
  throw RunFailure(limits.fileName + ": " + why);
}

std::string ShownCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x21 && byte < 0x7f) return std::string("'") + c + "'";
  char text[16];
  std::snprintf(text, sizeof text, "the byte %02x", byte);
  return text;
}

void WordCollector::Add(uint64_t address, uint64_t value, uint64_t line) {
  if (address < limits_.first || address > limits_.last) {
    RefuseLine(limits_, line,
               "address " + Hex(address) + " is outside " + WhereWordsMayGo(limits_));
  }
  if (value >> limits_.dataWidth != 0) {
    RefuseLine(limits_, line,
               "value " + Hex(value) + " at address " + Hex(address) + " is wider than the " +
                   std::to_string(limits_.dataWidth) + "-bit words of the module");
  }
  const auto word = static_cast<uint32_t>(address);
  auto after = stretches_.upper_bound(word);
  if (after != stretches_.begin()) {
    auto& [start, words] = *std::prev(after);
    if (word - start < words.size()) {
      RefuseLine(limits_, line, "address " + Hex(address) + " is given a second time");
    }
    if (word - start == words.size()) {
      words.push_back(static_cast<uint8_t>(value));
      return;
    }
  }
  stretches_.emplace_hint(after, word, std::vector<uint8_t>{static_cast<uint8_t>(value)});
}

void WordCollector::Add(uint64_t address, std::span<const uint8_t> values, uint64_t line) {
  for (const uint8_t value : values) Add(address++, value, line);
}

std::vector<WordRun> WordCollector::Runs() const {
  std::vector<WordRun> runs;
  uint64_t next = 0;  // the address that would extend the last run
  for (const auto& [start, words] : stretches_) {
    if (runs.empty() || start != next) runs.push_back(WordRun{start, {}});
    runs.back().words.insert(runs.back().words.end(), words.begin(), words.end());
    next = uint64_t{start} + words.size();
  }
  return runs;
}

}  // namespace ombrel::image
