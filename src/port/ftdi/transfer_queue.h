// The stream's transfers that are out and not yet answered, oldest first,
// each with the place in the run its answers belong to.
#pragma once

#include <cstddef>
#include <deque>

namespace ombrel::port::ftdi {

class TransferQueue {
 public:
  // A transfer of the stream: steps [first, first + length) of the run,
  // `bytes` of commands that owe `answers` bytes back.
  struct Transfer {
    size_t first;
    size_t length;
    size_t bytes;
    size_t answers;
  };

  bool empty() const { return transfers_.empty(); }
  const Transfer& oldest() const { return transfers_.front(); }
  size_t answersOwed() const { return answersOwed_; }
  size_t bytesInFlight() const { return bytesInFlight_; }

  // Whether a transfer of `bytes` owing `answers` must wait for the oldest
  // answers: it would take more than `window` answers or `mostBytes` bytes
  // in flight.
  bool Full(size_t bytes, size_t answers, size_t window, size_t mostBytes) const {
    return !empty() && (answersOwed_ + answers > window || bytesInFlight_ + bytes > mostBytes);
  }
  void Push(const Transfer& transfer) {
    transfers_.push_back(transfer);
    answersOwed_ += transfer.answers;
    bytesInFlight_ += transfer.bytes;
  }
  Transfer PopOldest() {
    const Transfer oldest = transfers_.front();
    transfers_.pop_front();
    answersOwed_ -= oldest.answers;
    bytesInFlight_ -= oldest.bytes;
    return oldest;
  }
  // The chip dropped what it had not answered.
  void Clear() {
    transfers_.clear();
    answersOwed_ = 0;
    bytesInFlight_ = 0;
  }

 private:
  std::deque<Transfer> transfers_;
  size_t answersOwed_ = 0;
  size_t bytesInFlight_ = 0;
};

}  // namespace ombrel::port::ftdi
