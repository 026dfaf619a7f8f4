// A board as an object, brought to a thread for one call at a time.
#include "link/board.h"

#include "common/interrupt_signal.h"
#include "common/run_failure.h"

namespace ombrel::link {

Board::Board(std::unique_ptr<port::PortBackend> backend)
    : port_(std::make_unique<OpenPort>(std::move(backend))), base_(port_->base) {}

Board::~Board() = default;

void Board::Cancel(int signalNumber) {
  cancel_.store(signalNumber, std::memory_order_relaxed);
}

Board::Binding::Binding(Board& board) : board_(board) {
  if (board_.bound_.exchange(true)) {
    throw RunFailure("the board is in use by another call; a board runs one call at a time");
  }
  board_.cancel_.store(0, std::memory_order_relaxed);
  SwapOpenPort(board_.port_);
  threadGeometry_ = moduleGeometry;
  moduleGeometry = board_.geometry_;
  threadInterrupt_ = ActOnInterruptFlag(&board_.cancel_);
}

Board::Binding::~Binding() {
  ActOnInterruptFlag(threadInterrupt_);
  board_.geometry_ = moduleGeometry;
  moduleGeometry = threadGeometry_;
  SwapOpenPort(board_.port_);
  board_.bound_.store(false);
}

}  // namespace ombrel::link
