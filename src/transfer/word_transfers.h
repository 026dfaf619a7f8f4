// The frames of the transfers, shared by the commands and the library: a
// range read into words, words written from a start, a range cleared. Each
// shows a progress line as it goes and prints nothing else.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "image/image_words.h"

namespace ombrel::transfer {

// `count` (at least 1) words from `start`: the first read with its address,
// every further one with the next-word frame.
std::vector<uint8_t> ReadWordsFrom(int32_t start, uint64_t count, uint32_t base);

// The first word written with its address, every further one with the
// next-word frame; nothing for no words.
void WriteWordsFrom(int32_t start, std::span<const uint8_t> words, uint32_t base);

// A random-access write of 0 at `start`, then a clear frame, one bit cycle
// each, for every further address up to `end`.
void ClearWordsFrom(int32_t start, int32_t end, uint32_t base);

// Runs `send`, the frames of a write. From the first frame on, a run that
// ends early (a signal, a silent module) has changed some words and not
// others: its RunFailure is thrown again saying that the memory was partly
// written and, when `runs` is given, up to the last word whose frame was
// made whole, one frame a word in the order of `runs`.
void SendWrites(const std::function<void()>& send, const std::vector<image::WordRun>* runs);

}  // namespace ombrel::transfer
