// What a library Board holds: the link layer's board, its module and its callback.
#pragma once

#include <memory>
#include <string>

#include "link/board.h"
#include "ombrel/ombrel.h"

namespace ombrel {

struct Board::State {
  std::unique_ptr<link::Board> board;
  Module module;
  std::string port;  // as the messages describe it
  ProgressCallback progress;
};

}  // namespace ombrel
