// The FTDI adapter transport's stream on Linux: libusb's asynchronous
// transfers on the device libftdi opened.
#include <ftdi.h>
#include <libusb.h>
#include <sys/time.h>

#include <algorithm>

#include "common/run_failure.h"
#include "port/linux/libftdi_transport.h"

namespace ombrel::port::ftdi {
namespace {

constexpr std::chrono::milliseconds kSendTimeout{1000};
// How long one look at libusb's events lasts while nothing completes.
constexpr std::chrono::milliseconds kEventSlice{10};
constexpr const char* kReplug = "; check the cable, unplug the adapter and plug it in again";

timeval TimevalOf(std::chrono::milliseconds wait) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(wait.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((wait.count() % 1000) * 1000);
  return tv;
}

void LIBUSB_CALL MarkDone(libusb_transfer* transfer) {
  *static_cast<bool*>(transfer->user_data) = true;
}

bool Succeeded(const libusb_transfer* transfer) {
  return transfer->status == LIBUSB_TRANSFER_COMPLETED;
}

}  // namespace

void LibftdiTransport::HandleEvents(std::chrono::milliseconds wait) {
  timeval tv = TimevalOf(wait);
  const int result = libusb_handle_events_timeout_completed(context_->usb_ctx, &tv, nullptr);
  if (result < 0 && result != LIBUSB_ERROR_INTERRUPTED) {
    throw RunFailure(Failure("move the transfers of", libusb_error_name(result)));
  }
  TakeCompleted();
}

void LibftdiTransport::Submit(Transfer& transfer, unsigned char endpoint, size_t length) {
  transfer.transfer = libusb_alloc_transfer(0);
  transfer.done = false;
  if (transfer.transfer != nullptr) {
    libusb_fill_bulk_transfer(transfer.transfer, context_->usb_dev, endpoint, transfer.bytes.data(),
                              static_cast<int>(length), MarkDone, &transfer.done, 0);
    if (libusb_submit_transfer(transfer.transfer) == 0) return;
    libusb_free_transfer(transfer.transfer);
  }
  transfer.transfer = nullptr;
  throw RunFailure(Failure("move bytes to or from", "libusb refused the transfer"));
}

// Each packet of a read begins with the chip's two status bytes.
void LibftdiTransport::TakeAnswers(const Transfer& read) {
  const size_t length = static_cast<size_t>(read.transfer->actual_length);
  const size_t packet = static_cast<size_t>(context_->max_packet_size);
  for (size_t at = 0; at < length; at += packet) {
    const size_t end = std::min(length, at + packet);
    if (end - at <= 2) continue;
    received_.insert(received_.end(), read.bytes.begin() + static_cast<long>(at + 2),
                     read.bytes.begin() + static_cast<long>(end));
    expected_ -= std::min(expected_, end - at - 2);
  }
}

// Writes and reads each end in the order they were posted.
void LibftdiTransport::TakeCompleted() {
  while (!sends_.empty() && sends_.front().done) {
    const bool sent =
        Succeeded(sends_.front().transfer) &&
        static_cast<size_t>(sends_.front().transfer->actual_length) == sends_.front().bytes.size();
    libusb_free_transfer(sends_.front().transfer);
    sends_.pop_front();
    if (!sent) throw RunFailure(Failure("write to", "it did not take the bytes sent to it"));
  }
  while (!reads_.empty() && reads_.front().done) {
    const bool read = Succeeded(reads_.front().transfer);
    if (read) TakeAnswers(reads_.front());
    libusb_free_transfer(reads_.front().transfer);
    reads_.pop_front();
    if (!read) throw RunFailure(Failure("read from", "the transfer failed"));
  }
  PostReads();
}

// Reads are posted only for the answers owed, so that none is left over to
// take the answer of a blocking exchange or to come back empty; each is of
// the transfer size libftdi's own reads use.
void LibftdiTransport::PostReads() {
  const size_t size = static_cast<size_t>(context_->readbuffer_chunksize);
  const size_t packet = static_cast<size_t>(context_->max_packet_size);
  const size_t answersPerRead = size - 2 * ((size + packet - 1) / packet);
  while (expected_ > reads_.size() * answersPerRead && reads_.size() < kReadsInFlight) {
    reads_.emplace_back();
    reads_.back().bytes.assign(size, 0);
    try {
      Submit(reads_.back(), static_cast<unsigned char>(context_->out_ep),
             reads_.back().bytes.size());
    } catch (...) {
      reads_.pop_back();
      throw;
    }
  }
}

void LibftdiTransport::Send(std::span<const uint8_t> bytes, size_t answers) {
  const auto deadline = std::chrono::steady_clock::now() + kSendTimeout;
  while (sends_.size() >= kSendsInFlight) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw RunFailure(name_ + " took none of the bytes sent to it within a second" + kReplug);
    }
    HandleEvents(kEventSlice);
  }
  sends_.emplace_back();
  sends_.back().bytes.assign(bytes.begin(), bytes.end());
  try {
    Submit(sends_.back(), static_cast<unsigned char>(context_->in_ep), bytes.size());
  } catch (...) {
    sends_.pop_back();
    throw;
  }
  expected_ += answers;
  PostReads();
}

// The answers may come slowly, on a loaded host or over the network: the
// bound is on a silence, and every answer that comes starts it again.
size_t LibftdiTransport::Receive(std::span<uint8_t> into, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  TakeCompleted();
  while (received_.size() < into.size() && std::chrono::steady_clock::now() < deadline) {
    const size_t before = received_.size();
    HandleEvents(kEventSlice);
    if (received_.size() > before) deadline = std::chrono::steady_clock::now() + timeout;
  }
  const size_t got = std::min(received_.size(), into.size());
  std::copy_n(received_.begin(), got, into.begin());
  received_.erase(received_.begin(), received_.begin() + static_cast<long>(got));
  return got;
}

void LibftdiTransport::Cancel(std::deque<Transfer>& transfers) {
  for (Transfer& transfer : transfers) {
    if (!transfer.done) libusb_cancel_transfer(transfer.transfer);
  }
  const auto deadline = std::chrono::steady_clock::now() + kSendTimeout;
  for (Transfer& transfer : transfers) {
    while (!transfer.done && std::chrono::steady_clock::now() < deadline) {
      timeval tv = TimevalOf(kEventSlice);
      libusb_handle_events_timeout_completed(context_->usb_ctx, &tv, nullptr);
    }
    if (transfer.done) {
      libusb_free_transfer(transfer.transfer);
    } else {
      // One that never ended keeps its buffer: libusb may still fill it.
      auto* kept = new Transfer(std::move(transfer));
      kept->transfer->user_data = &kept->done;
    }
  }
  transfers.clear();
}

void LibftdiTransport::Abandon() {
  Cancel(sends_);
  Cancel(reads_);
  received_.clear();
  expected_ = 0;
}

void LibftdiTransport::SettleStream() {
  if (sends_.empty() && reads_.empty()) return;
  const auto deadline = std::chrono::steady_clock::now() + kSendTimeout;
  while (!sends_.empty() && std::chrono::steady_clock::now() < deadline) HandleEvents(kEventSlice);
  Cancel(sends_);
  // Reads still posted once every answer came: they would take the next.
  const size_t owed = expected_;
  std::deque<uint8_t> kept = std::move(received_);
  Cancel(reads_);
  received_ = std::move(kept);
  expected_ = owed;
}

}  // namespace ombrel::port::ftdi
