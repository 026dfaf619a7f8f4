// A board as an object: its open port, its module's geometry and the flag
// that cancels its runs, brought to a thread for one call at a time.
#pragma once

#include <atomic>
#include <memory>

#include "link/module_geometry.h"
#include "link/open_port.h"
#include "port/port_backend.h"

namespace ombrel::link {

// The programs have one board, the process's, and keep it in the thread's
// own values. A program that drives several boards (the library) keeps
// each one here and binds it to the thread that calls it: while a Binding
// lives, the thread's Wires reach this board's port, moduleGeometry is its
// module's and PendingInterrupt reads its cancel flag. Two boards bound in
// two threads run at once; a board is bound to one thread at a time.
class Board {
 public:
  // Holds `backend` (its port's turn) until the board is destroyed.
  explicit Board(std::unique_ptr<port::PortBackend> backend);
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // The geometry identification found, kept between calls.
  const ModuleGeometry& geometry() const { return geometry_; }
  // The I/O base of its data register, which its Wires are made for.
  uint32_t base() const { return base_; }
  // Ends the call that runs on the board (from any thread) as an interrupt
  // by `signalNumber` does: at the end of its current frame, with the data
  // register's nibble given back. The next Binding clears it.
  void Cancel(int signalNumber);

  // The board bound to the calling thread for the Binding's life, the
  // thread's own values set aside and given back after. Throws RunFailure
  // when the board is bound already (another thread's call, or a call
  // from within a call).
  class Binding {
   public:
    explicit Binding(Board& board);
    ~Binding();
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

   private:
    Board& board_;
    ModuleGeometry threadGeometry_;
    std::atomic<int>* threadInterrupt_;
  };

 private:
  std::unique_ptr<OpenPort> port_;
  const uint32_t base_;
  ModuleGeometry geometry_;
  std::atomic<int> cancel_{0};
  std::atomic<bool> bound_{false};
};

}  // namespace ombrel::link
