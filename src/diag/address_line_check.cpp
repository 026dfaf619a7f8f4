// The second diagnostic step: aliasing among the power-of-two addresses.
#include "diag/address_line_check.h"

#include "diag/line_masks.h"
#include "link/memory_frames.h"
#include "link/module_geometry.h"

namespace ombrel::diag {
namespace {

using Matrix = AliasMatrix;
using BitMatrix = std::vector<std::vector<uint32_t>>;

// What one pass over the probe addresses found.
struct ProbeFindings {
  Matrix aliased;                 // aliased[i][j]: the two reach the same word
  std::vector<uint32_t> trusted;  // the good lines on which each word holds data
  // Whether words i and j share a line on which both hold data.
  bool Judged(size_t i, size_t j) const { return (trusted[i] & trusted[j]) != 0; }
  bool AllTrusted() const {
    for (uint32_t lines : trusted) {
      if (lines == 0) return false;
    }
    return true;
  }
};

// Each probe address is taken XOR `offset`: with 0 the words are 0 and 2^k,
// with every address line at 1 their mirror images, which alias alike under
// stuck and shorted lines but are other words.
class AliasProbe {
 public:
  AliasProbe(uint32_t goodDataLines, uint32_t base, uint32_t offset)
      : good_(goodDataLines),
        all_(WordMaskFor(link::moduleGeometry.dataWidth)),
        base_(base),
        offset_(offset) {}

  // aliased[i][j]: addresses i and j reach the same word: on some data
  // line, each follows a marker written at the other, whichever the marker's
  // level. A faulty bit of one word spoils only its own line.
  ProbeFindings Aliases(const std::vector<int32_t>& addresses) const {
    const size_t count = addresses.size();
    ProbeFindings findings{Matrix(count, std::vector<bool>(count, false)),
                           std::vector<uint32_t>(count, good_)};
    const BitMatrix lowMarker = Follows(addresses, 0, all_, findings.trusted);
    const BitMatrix highMarker = Follows(addresses, all_, 0, findings.trusted);
    for (size_t i = 0; i < count; ++i) {
      for (size_t j = 0; j < count; ++j) {
        findings.aliased[i][j] = i != j && (lowMarker[i][j] & lowMarker[j][i] & highMarker[i][j] &
                                            highMarker[j][i]) != 0;
      }
    }
    return findings;
  }

 private:
  // follows[t][s]: with `background` everywhere and `marker` written at t,
  // the lines on which s reads the marker. Word t is read back too: the
  // lines on which it does not hold the marker are taken from `trusted`.
  BitMatrix Follows(const std::vector<int32_t>& addresses, uint32_t background, uint32_t marker,
                    std::vector<uint32_t>& trusted) const {
    const size_t count = addresses.size();
    BitMatrix follows(count, std::vector<uint32_t>(count, 0));
    // No read decides a frame: all are queued, and taken in the order read.
    link::FrameQueue queue(base_);
    size_t handed = 0;
    const auto take = [&] {
      queue.Flush([&](size_t, int32_t word) {
        const size_t t = handed / count;
        const size_t s = handed % count;
        const uint32_t read = static_cast<uint32_t>(word);
        if (s == t) {
          trusted[t] &= ~(read ^ marker);
        } else {
          follows[t][s] = ~(read ^ marker) & good_;
        }
        ++handed;
      });
    };
    for (int32_t address : addresses) Write(queue, address, background);
    for (size_t t = 0; t < count; ++t) {
      Write(queue, addresses[t], marker);
      for (size_t s = 0; s < count; ++s) {
        queue.ReadAt(Offset(addresses[s]));
        if (queue.Reads() == link::FrameQueue::kMostReads) take();
      }
      Write(queue, addresses[t], background);
    }
    take();
    return follows;
  }

  void Write(link::FrameQueue& queue, int32_t address, uint32_t value) const {
    queue.WriteAt(Offset(address), static_cast<int32_t>(value));
  }
  int32_t Offset(int32_t address) const {
    return static_cast<int32_t>(static_cast<uint32_t>(address) ^ offset_);
  }

  uint32_t good_;
  uint32_t all_;
  uint32_t base_;
  uint32_t offset_;
};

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
  for (int line = 0; line < width; ++line) {
    const int other = partner[static_cast<size_t>(line)];
    if (other > line) {
      findings.records.push_back(results::MakeVerdict("address-lines-shorted", {line, other}));
    } else if (other < 0 && toZero(line)) {
      findings.records.push_back(results::MakeVerdict("address-line-stuck", {line}));
    }
    if (other >= 0 || toZero(line)) findings.faultyLines |= LineBit(line);
  }
  // Aliasing that fits neither.
  for (int a = 0; a < width; ++a) {
    for (int b = a + 1; b < width; ++b) {
      const bool explained = partner[static_cast<size_t>(a)] == b || (toZero(a) && toZero(b));
      if (together(a, b) && !explained) {
        findings.records.push_back(results::MakeVerdict("addresses-alias", {a, b}, -1,
                                                        {int64_t{1} << a, int64_t{1} << b}));
        findings.faultyLines |= LineBit(a) | LineBit(b);
      }
    }
  }
  return findings;
}

namespace {

// The pairs judged by the first pass, the rest by the mirrored one where it
// can; a line whose word 2^k cannot be compared with word 0 in either is
// noted in `unjudged`. With two address lines the mirror images of 1 and 2
// are 2 and 1, the same two words: when those cannot be compared, a short
// of the two lines is hidden, and both are noted too.
Matrix Combine(const ProbeFindings& first, const ProbeFindings* mirrored, int addressWidth,
               uint32_t& unjudged) {
  Matrix aliased = first.aliased;
  for (size_t i = 0; i < aliased.size(); ++i) {
    for (size_t j = 0; j < aliased.size(); ++j) {
      if (i == j || first.Judged(i, j)) continue;
      const bool judged = mirrored != nullptr && mirrored->Judged(i, j);
      aliased[i][j] = judged && mirrored->aliased[i][j];
      if (judged || j == 0) continue;
      if (i == 0) {
        unjudged |= LineBit(static_cast<int>(j) - 1);
      } else if (addressWidth == 2) {
        unjudged |= LineBit(static_cast<int>(i) - 1) | LineBit(static_cast<int>(j) - 1);
      }
    }
  }
  return aliased;
}

}  // namespace

AddressLineFindings CheckAddressLines(uint32_t goodDataLines, uint32_t base) {
  if (goodDataLines == 0) {
    return {};
  }
  const int width = link::moduleGeometry.addressWidth;
  std::vector<int32_t> addresses{0};
  for (int line = 0; line < width; ++line) addresses.push_back(int32_t{1} << line);
  const AliasProbe probe(goodDataLines, base, 0);
  const ProbeFindings first = probe.Aliases(addresses);
  // A probe word that holds no data on any good line hides whatever its
  // line does: look again at the mirror images.
  const AliasProbe mirror(goodDataLines, base,
                          static_cast<uint32_t>(link::moduleGeometry.lastAddress));
  ProbeFindings mirrored;
  if (!first.AllTrusted()) mirrored = mirror.Aliases(addresses);
  uint32_t unjudged = 0;
  const Matrix aliased = Combine(first, first.AllTrusted() ? nullptr : &mirrored, width, unjudged);
  const AliasProbe& sums = first.trusted[0] != 0 ? probe : mirror;
  // bool, not the vector's bit proxy, which would outlive its vector.
  AddressLineFindings findings = ExplainAliases(aliased, width, [&](int a, int b) -> bool {
    return sums.Aliases({0, (int32_t{1} << a) | (int32_t{1} << b)}).aliased[0][1];
  });
  for (int line = 0; line < width; ++line) {
    if (!(unjudged & LineBit(line)) || (findings.faultyLines & LineBit(line))) continue;
    findings.records.push_back(results::MakeVerdict("address-line-unjudged", {line}));
    findings.unjudgedLines |= LineBit(line);
  }
  return findings;
}

}  // namespace ombrel::diag
