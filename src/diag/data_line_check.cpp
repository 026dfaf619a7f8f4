// The first diagnostic step: walking ones and zeros over the data lines.
#include "diag/data_line_check.h"

#include <algorithm>
#include <optional>
#include <utility>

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

// Each pattern written and read back at each address, in that order, all
// queued: the words are needed only once every one is in.
std::vector<std::vector<uint32_t>> ReadBackAt(const std::vector<int32_t>& addresses,
                                              const std::vector<uint32_t>& patterns,
                                              uint32_t base) {
  std::vector<std::vector<uint32_t>> readBack(addresses.size());
  link::FrameQueue queue(base);
  size_t handed = 0;
  const auto take = [&] {
    queue.Flush([&](size_t, int32_t word) {
      readBack[handed / patterns.size()].push_back(static_cast<uint32_t>(word));
      ++handed;
    });
  };
  for (int32_t address : addresses) {
    for (uint32_t pattern : patterns) {
      queue.WriteAt(address, static_cast<int32_t>(pattern));
      queue.ReadAt(address);
      if (queue.Reads() == link::FrameQueue::kMostReads) take();
    }
  }
  take();
  return readBack;
}

// What a line did at most addresses, and at how many of them.
struct Majority {
  LineBehaviour behaviour;
  size_t seenAt = 0;
};

Majority MostSeen(const std::vector<LineBehaviour>& atEachAddress) {
  Majority most;
  for (const LineBehaviour& candidate : atEachAddress) {
    const size_t seen =
        static_cast<size_t>(std::count(atEachAddress.begin(), atEachAddress.end(), candidate));
    if (seen > most.seenAt) most = {candidate, seen};
  }
  return most;
}

// A line fault shows at every address but those whose own word is faulty
// there; a cell fault at one or two. More than two thirds is a line.
bool TakenForTheLine(const Majority& most, size_t addresses) {
  return most.behaviour.kind != LineBehaviour::kGood && 3 * most.seenAt > 2 * addresses;
}

// Failing at every word of the module, yet not alike at enough of them to
// be the line: a line behind faulty words, or faulty words alone. With the
// module's every word read there is no other word left to tell.
bool UntoldFromItsCells(const std::vector<LineBehaviour>& atEachAddress, bool everyWordRead) {
  if (!everyWordRead || atEachAddress.size() < 2) return false;
  return std::none_of(atEachAddress.begin(), atEachAddress.end(),
                      [](const LineBehaviour& b) { return b.kind == LineBehaviour::kGood; });
}

// The verdict as data; none for the higher line of a short, which the
// lower one names.
std::optional<results::LineVerdict> Record(int line, const Majority& most,
                                           const LineBehaviour& partner, size_t addresses) {
  const LineBehaviour& behaviour = most.behaviour;
  if (behaviour.kind == LineBehaviour::kStuck) {
    return results::MakeVerdict(addresses == 1 ? "data-line-or-cell-stuck" : "data-line-stuck",
                                {line}, behaviour.value);
  }
  if (behaviour.kind == LineBehaviour::kShorted &&
      partner == LineBehaviour{LineBehaviour::kShorted, line}) {
    if (behaviour.value < line) return std::nullopt;
    return results::MakeVerdict("data-lines-shorted", {line, behaviour.value});
  }
  if (addresses == 1) return results::MakeVerdict("data-line-or-cell-faulty", {line});
  if (most.seenAt < addresses) {
    return results::MakeVerdict("data-line-faulty-at-most-addresses", {line});
  }
  return results::MakeVerdict("data-line-faulty", {line});
}

// Each line's behaviour at each address.
std::vector<std::vector<LineBehaviour>> BehaviourByLine(
    int width, const std::vector<std::vector<uint32_t>>& readBack) {
  const std::vector<uint32_t> patterns = Patterns(width);
  std::vector<std::vector<LineBehaviour>> byLine(static_cast<size_t>(width));
  for (const std::vector<uint32_t>& read : readBack) {
    for (int line = 0; line < width; ++line) {
      byLine[static_cast<size_t>(line)].push_back(Explain(patterns, read, line, width));
    }
  }
  return byLine;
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

std::vector<int32_t> DataLineSecondAddresses(int32_t lastAddress) {
  const std::vector<int32_t> first = DataLineAddresses(lastAddress);
  std::vector<int32_t> second;
  for (uint32_t pattern : {0x33333333u, 0xCCCCCCCCu, 0x0F0F0F0Fu, 0xF0F0F0F0u, 0x00FF00FFu,
                           0xFF00FF00u, 1u, static_cast<uint32_t>(lastAddress) - 1}) {
    const int32_t address = static_cast<int32_t>(pattern & static_cast<uint32_t>(lastAddress));
    if (std::find(first.begin(), first.end(), address) != first.end()) continue;
    if (std::find(second.begin(), second.end(), address) != second.end()) continue;
    second.push_back(address);
  }
  std::sort(second.begin(), second.end());
  return second;
}

bool DataLinesNeedSecondLook(int width, const std::vector<std::vector<uint32_t>>& readBack) {
  for (const std::vector<LineBehaviour>& line : BehaviourByLine(width, readBack)) {
    const Majority most = MostSeen(line);
    const bool unanimous = most.seenAt == line.size();
    if (most.behaviour.kind != LineBehaviour::kGood && !unanimous && 2 * most.seenAt >= line.size())
      return true;
  }
  return false;
}

DataLineFindings ExplainDataLines(int width, const std::vector<std::vector<uint32_t>>& readBack,
                                  bool everyWordRead) {
  const size_t addresses = readBack.size();
  const std::vector<std::vector<LineBehaviour>> byLine = BehaviourByLine(width, readBack);
  std::vector<Majority> most;
  for (const std::vector<LineBehaviour>& line : byLine) most.push_back(MostSeen(line));
  DataLineFindings findings;
  for (int line = 0; line < width; ++line) {
    const Majority& here = most[static_cast<size_t>(line)];
    if (!TakenForTheLine(here, addresses)) {
      // Left out of the later steps as a faulty line, so that no word is
      // named for what may be the line's fault.
      if (!UntoldFromItsCells(byLine[static_cast<size_t>(line)], everyWordRead)) continue;
      findings.faultyLines |= LineBit(line);
      findings.records.push_back(results::MakeVerdict("data-line-or-cells-faulty", {line}));
      continue;
    }
    findings.faultyLines |= LineBit(line);
    LineBehaviour partner;
    if (here.behaviour.kind == LineBehaviour::kShorted) {
      const Majority& other = most[static_cast<size_t>(here.behaviour.value)];
      if (TakenForTheLine(other, addresses)) partner = other.behaviour;
    }
    if (const auto verdict = Record(line, here, partner, addresses)) {
      findings.records.push_back(*verdict);
    }
  }
  return findings;
}

// A line that fails alike at half the addresses or more, but not at all of
// them, may be a line behind a faulty word: its verdict waits for the
// second addresses.
DataLineFindings CheckDataLines(uint32_t base) {
  const int width = link::moduleGeometry.dataWidth;
  const int32_t last = link::moduleGeometry.lastAddress;
  const std::vector<uint32_t> patterns = Patterns(width);
  std::vector<std::vector<uint32_t>> readBack = ReadBackAt(DataLineAddresses(last), patterns, base);
  if (DataLinesNeedSecondLook(width, readBack)) {
    for (std::vector<uint32_t>& read : ReadBackAt(DataLineSecondAddresses(last), patterns, base)) {
      readBack.push_back(std::move(read));
    }
  }
  const bool everyWordRead =
      static_cast<int64_t>(readBack.size()) == link::moduleGeometry.wordCount;
  return ExplainDataLines(width, readBack, everyWordRead);
}

}  // namespace ombrel::diag
