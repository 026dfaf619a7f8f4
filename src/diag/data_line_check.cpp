// The first diagnostic step: walking ones and zeros over the data lines.
#include "diag/data_line_check.h"

#include <algorithm>
#include <cstdio>

#include "diag/line_masks.h"
#include "link/memory_frames.h"
#include "link/module_geometry.h"

namespace ombrel::diag {
namespace {

// What one line did at one address, over all patterns.
struct LineBehaviour {
  enum Kind { kGood, kStuck, kShorted, kFaulty } kind = kGood;
  int value = 0;  // the level when stuck, the other line when shorted
  bool operator==(const LineBehaviour&) const = default;
};

std::vector<uint32_t> Patterns(int width) {
  const uint32_t mask = WordMaskFor(width);
  std::vector<uint32_t> patterns{0, mask};
  for (int line = 0; line < width; ++line) patterns.push_back(LineBit(line));
  for (int line = 0; line < width; ++line) patterns.push_back(mask & ~LineBit(line));
  return patterns;
}

int Bit(uint32_t word, int line) {
  return static_cast<int>((word >> line) & 1);
}

// Whether `line` read, under every pattern, what `expected` gives from the
// written pattern.
template <typename Expected>
bool ReadsAs(const std::vector<uint32_t>& written, const std::vector<uint32_t>& read, int line,
             Expected expected) {
  for (size_t p = 0; p < written.size(); ++p) {
    if (Bit(read[p], line) != expected(written[p])) return false;
  }
  return true;
}

// Stuck, or carrying the AND or the OR of itself and another line.
LineBehaviour Explain(const std::vector<uint32_t>& written, const std::vector<uint32_t>& read,
                      int line, int width) {
  if (ReadsAs(written, read, line, [&](uint32_t w) { return Bit(w, line); })) return {};
  for (int level = 0; level <= 1; ++level) {
    if (ReadsAs(written, read, line, [&](uint32_t) { return level; })) {
      return {LineBehaviour::kStuck, level};
    }
  }
  for (int other = 0; other < width; ++other) {
    if (other == line) continue;
    const bool wiredAnd =
        ReadsAs(written, read, line, [&](uint32_t w) { return Bit(w, line) & Bit(w, other); });
    const bool wiredOr =
        ReadsAs(written, read, line, [&](uint32_t w) { return Bit(w, line) | Bit(w, other); });
    if (wiredAnd || wiredOr) return {LineBehaviour::kShorted, other};
  }
  return {LineBehaviour::kFaulty, 0};
}

std::vector<uint32_t> ReadBackAt(int32_t address, const std::vector<uint32_t>& patterns,
                                 uint32_t base) {
  std::vector<uint32_t> read;
  for (uint32_t pattern : patterns) {
    link::WriteWordAt(address, static_cast<int32_t>(pattern), base);
    read.push_back(static_cast<uint32_t>(link::ReadWordAt(address, base)));
  }
  return read;
}

std::string Verdict(int line, const LineBehaviour& behaviour, const LineBehaviour& partner) {
  char text[80];
  switch (behaviour.kind) {
    case LineBehaviour::kStuck:
      std::snprintf(text, sizeof text, "Data line %d is stuck at %d\n", line, behaviour.value);
      break;
    case LineBehaviour::kShorted:
      if (partner == LineBehaviour{LineBehaviour::kShorted, line}) {
        if (behaviour.value < line) return "";  // named with the lower line
        std::snprintf(text, sizeof text, "Data lines %d and %d are shorted\n", line,
                      behaviour.value);
        break;
      }
      [[fallthrough]];
    default:
      std::snprintf(text, sizeof text, "Data line %d fails at every address tested\n", line);
  }
  return text;
}

// The verdict as data; called only where Verdict gives a line.
results::LineVerdict Record(int line, const LineBehaviour& behaviour,
                            const LineBehaviour& partner) {
  if (behaviour.kind == LineBehaviour::kStuck)
    return results::MakeVerdict("data-line-stuck", {line}, behaviour.value);
  if (behaviour.kind == LineBehaviour::kShorted &&
      partner == LineBehaviour{LineBehaviour::kShorted, line}) {
    return results::MakeVerdict("data-lines-shorted", {line, behaviour.value});
  }
  return results::MakeVerdict("data-line-faulty", {line});
}

}  // namespace

std::vector<int32_t> DataLineAddresses(int32_t lastAddress) {
  const int32_t alternating = static_cast<int32_t>(0x55555555 & lastAddress);
  std::vector<int32_t> addresses{0, lastAddress, alternating, lastAddress & ~alternating};
  std::sort(addresses.begin(), addresses.end());
  addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
  return addresses;
}

std::vector<uint32_t> DataLinePatterns(int width) {
  return Patterns(width);
}

DataLineFindings ExplainDataLines(int width, const std::vector<std::vector<uint32_t>>& readBack) {
  const std::vector<uint32_t> patterns = Patterns(width);
  // behaviour[line] holds while every address agrees; `consistent` says so.
  std::vector<LineBehaviour> behaviour(static_cast<size_t>(width));
  std::vector<bool> consistent(static_cast<size_t>(width), true);
  for (size_t at = 0; at < readBack.size(); ++at) {
    for (int line = 0; line < width; ++line) {
      const size_t index = static_cast<size_t>(line);
      const LineBehaviour here = Explain(patterns, readBack[at], line, width);
      if (at == 0) behaviour[index] = here;
      if (!(here == behaviour[index])) consistent[index] = false;
    }
  }
  DataLineFindings findings;
  for (int line = 0; line < width; ++line) {
    const size_t index = static_cast<size_t>(line);
    if (!consistent[index] || behaviour[index].kind == LineBehaviour::kGood) continue;
    findings.faultyLines |= LineBit(line);
    LineBehaviour partner;
    if (behaviour[index].kind == LineBehaviour::kShorted) {
      const size_t other = static_cast<size_t>(behaviour[index].value);
      if (consistent[other]) partner = behaviour[other];
    }
    std::string verdict = Verdict(line, behaviour[index], partner);
    if (verdict.empty()) continue;
    findings.verdicts.push_back(verdict);
    findings.records.push_back(Record(line, behaviour[index], partner));
  }
  return findings;
}

DataLineFindings CheckDataLines(uint32_t base) {
  const int width = link::moduleGeometry.dataWidth;
  const std::vector<uint32_t> patterns = Patterns(width);
  std::vector<std::vector<uint32_t>> readBack;
  for (int32_t address : DataLineAddresses(link::moduleGeometry.lastAddress)) {
    readBack.push_back(ReadBackAt(address, patterns, base));
  }
  return ExplainDataLines(width, readBack);
}

}  // namespace ombrel::diag
