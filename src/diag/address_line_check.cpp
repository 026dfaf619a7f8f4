// The second diagnostic step: aliasing among the power-of-two addresses.
#include "diag/address_line_check.h"

#include <cstdio>

#include "diag/line_masks.h"
#include "link/memory_frames.h"
#include "link/module_geometry.h"

namespace ombrel::diag {
namespace {

using Matrix = AliasMatrix;
using BitMatrix = std::vector<std::vector<uint32_t>>;

class AliasProbe {
 public:
  AliasProbe(uint32_t goodDataLines, uint32_t base)
      : good_(goodDataLines), all_(WordMaskFor(link::moduleGeometry.dataWidth)), base_(base) {}

  // aliased[i][j]: addresses i and j reach the same word: on some data
  // line, each follows a marker written at the other, whichever the marker's
  // level. A faulty bit of one word spoils only its own line.
  Matrix Aliases(const std::vector<int32_t>& addresses) const {
    const BitMatrix lowMarker = Follows(addresses, 0, all_);
    const BitMatrix highMarker = Follows(addresses, all_, 0);
    const size_t count = addresses.size();
    Matrix aliased(count, std::vector<bool>(count, false));
    for (size_t i = 0; i < count; ++i) {
      for (size_t j = 0; j < count; ++j) {
        aliased[i][j] = i != j && (lowMarker[i][j] & lowMarker[j][i] & highMarker[i][j] &
                                   highMarker[j][i]) != 0;
      }
    }
    return aliased;
  }

 private:
  // follows[t][s]: with `background` everywhere and `marker` written at t,
  // the lines on which s reads the marker.
  BitMatrix Follows(const std::vector<int32_t>& addresses, uint32_t background,
                    uint32_t marker) const {
    const size_t count = addresses.size();
    BitMatrix follows(count, std::vector<uint32_t>(count, 0));
    for (int32_t address : addresses) Write(address, background);
    for (size_t t = 0; t < count; ++t) {
      Write(addresses[t], marker);
      for (size_t s = 0; s < count; ++s) {
        if (s == t) continue;
        const uint32_t read = static_cast<uint32_t>(link::ReadWordAt(addresses[s], base_));
        follows[t][s] = ~(read ^ marker) & good_;
      }
      Write(addresses[t], background);
    }
    return follows;
  }

  void Write(int32_t address, uint32_t value) const {
    link::WriteWordAt(address, static_cast<int32_t>(value), base_);
  }

  uint32_t good_;
  uint32_t all_;
  uint32_t base_;
};

std::string Line(const char* format, int first, int second = 0) {
  char text[96];
  std::snprintf(text, sizeof text, format, first, second);
  return text;
}

}  // namespace

AddressLineFindings ExplainAliases(const AliasMatrix& aliased, int addressWidth,
                                   const std::function<bool(int, int)>& sumReachesZero) {
  const int width = addressWidth;
  const auto toZero = [&](int line) { return aliased[0][static_cast<size_t>(line) + 1]; };
  const auto together = [&](int a, int b) {
    return aliased[static_cast<size_t>(a) + 1][static_cast<size_t>(b) + 1];
  };
  std::vector<int> partner(static_cast<size_t>(width), -1);
  for (int a = 0; a < width; ++a) {
    for (int b = a + 1; b < width && partner[static_cast<size_t>(a)] < 0; ++b) {
      if (partner[static_cast<size_t>(b)] >= 0 || !together(a, b)) continue;
      if (toZero(a) != toZero(b)) continue;
      if (toZero(a) && sumReachesZero(a, b)) continue;
      partner[static_cast<size_t>(a)] = b;
      partner[static_cast<size_t>(b)] = a;
    }
  }
  AddressLineFindings findings;
  std::vector<std::string>& verdicts = findings.verdicts;
  for (int line = 0; line < width; ++line) {
    const int other = partner[static_cast<size_t>(line)];
    if (other > line) {
      verdicts.push_back(Line("Address lines %d and %d are shorted\n", line, other));
      findings.records.push_back(results::MakeVerdict("address-lines-shorted", {line, other}));
    } else if (other < 0 && toZero(line)) {
      verdicts.push_back(Line("Address line %d is stuck at 0 or 1\n", line));
      findings.records.push_back(results::MakeVerdict("address-line-stuck", {line}));
    }
    if (other >= 0 || toZero(line)) findings.faultyLines |= LineBit(line);
  }
  // Aliasing that fits neither.
  for (int a = 0; a < width; ++a) {
    for (int b = a + 1; b < width; ++b) {
      const bool explained = partner[static_cast<size_t>(a)] == b || (toZero(a) && toZero(b));
      if (together(a, b) && !explained) {
        verdicts.push_back(Line("Addresses %x and %x reach the same word\n", 1 << a, 1 << b));
        findings.records.push_back(results::MakeVerdict("addresses-alias", {a, b}, -1,
                                                        {int64_t{1} << a, int64_t{1} << b}));
        findings.faultyLines |= LineBit(a) | LineBit(b);
      }
    }
  }
  return findings;
}

AddressLineFindings CheckAddressLines(uint32_t goodDataLines, uint32_t base) {
  if (goodDataLines == 0) {
    AddressLineFindings findings;
    findings.verdicts.push_back("The address lines cannot be tested: no data line works\n");
    return findings;
  }
  const int width = link::moduleGeometry.addressWidth;
  const AliasProbe probe(goodDataLines, base);
  std::vector<int32_t> addresses{0};
  for (int line = 0; line < width; ++line) addresses.push_back(int32_t{1} << line);
  // bool, not the vector's bit proxy, which would outlive its vector.
  return ExplainAliases(probe.Aliases(addresses), width, [&](int a, int b) -> bool {
    return probe.Aliases({0, (int32_t{1} << a) | (int32_t{1} << b)})[0][1];
  });
}

}  // namespace ombrel::diag
