// The words an image file holds, as runs of consecutive addresses, and the
// checks that every format's reader shares.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace ombrel::image {

// Words at consecutive addresses, the first at `address`.
struct WordRun {
  uint32_t address = 0;
  std::vector<uint8_t> words;
  bool operator==(const WordRun&) const = default;
};

// Where the words of a file may go and how wide they may be.
struct ImageLimits {
  std::string fileName;     // as the messages show it
  uint32_t first = 0;       // lowest address a word may have
  uint32_t last = 0;        // highest
  int dataWidth = 8;        // bits per word, 1 to 8
  bool wholeMemory = true;  // the limits are the memory's rather than a range's
};

// Throw RunFailure: "FILE line N: why" and "FILE: why".
[[noreturn]] void RefuseLine(const ImageLimits& limits, uint64_t line, const std::string& why);
[[noreturn]] void RefuseFile(const ImageLimits& limits, const std::string& why);

// "the memory (0-7fff)" or "the range 80-8f": where the words may go.
std::string WhereWordsMayGo(const ImageLimits& limits);

// A character as a message shows it: 'g', or the byte's value when it is
// not printable.
std::string ShownCharacter(char c);

// Gathers the words of a file in any order and hands them back as sorted
// runs. Each word is checked as it comes: inside the limits, no wider than
// the word, and not given before. Memory grows with the words a file
// gives (a few bytes each in a stretch, a few dozen for a word alone), not
// with the size of the module or the spread of its addresses.
class WordCollector {
 public:
  explicit WordCollector(const ImageLimits& limits) : limits_(limits) {}

  // `value` at `address`, read on `line`.
  void Add(uint64_t address, uint64_t value, uint64_t line);
  // Consecutive bytes from `address`.
  void Add(uint64_t address, std::span<const uint8_t> values, uint64_t line);

  // Ascending, one run for every stretch of consecutive addresses.
  std::vector<WordRun> Runs() const;

 private:
  const ImageLimits& limits_;
  // Stretches of given words by their first address, none overlapping. A
  // word that comes just before a stretch starts one of its own; Runs()
  // joins the stretches that touch.
  std::map<uint32_t, std::vector<uint8_t>> stretches_;
};

}  // namespace ombrel::image
