// The five memory access frames that move one word each, and runs of next-word frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ombrel::link {

// Random-access frames carry an address; a run opened by one of them goes on
// with next-word frames, each acting on the address after the one before.
// Words travel least significant bit first. Read frames return the word in
// its low dataWidth bits.
int32_t ReadWordAt(int32_t address, uint32_t base);
int32_t ReadNextWord(uint32_t base);
void WriteWordAt(int32_t address, int32_t value, uint32_t base);
void WriteNextWord(int32_t value, uint32_t base);
void ClearNextWord(uint32_t base);

// How many words the loops of the commands and tests hand to one of the
// runs below: a batching backend gets long runs, while progress lines and
// memory keep their bounds.
inline constexpr size_t kWordsPerRun = 4096;

// Next-word frames in a row, one per word: on a parallel port exactly the
// accesses of as many single frames; a batching backend is sent them
// together. Each returns once every frame is done.
void ReadNextWords(std::span<int32_t> words, uint32_t base);
void WriteNextWords(std::span<const int32_t> values, uint32_t base);
void ClearNextWords(int32_t count, uint32_t base);

}  // namespace ombrel::link
