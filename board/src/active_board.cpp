#include "board/active_board.h"

#include <stdexcept>

namespace board {

namespace {
Board* current = nullptr;
}  // namespace

void set_active_board(Board* board) {
  current = board;
}

Board& active_board() {
  if (current == nullptr) throw std::logic_error("register access with no board attached");
  return *current;
}

}  // namespace board
