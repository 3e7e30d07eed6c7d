/*
 * Holds the pointer to the current board and throws std::logic_error for access without one.
 */
#include "board/active_board.h"

#include <stdexcept>

namespace board {

namespace detail {

Board* active = nullptr;

void no_active_board() {
  throw std::logic_error("register access with no board attached");
}

}  // namespace detail

void set_active_board(Board* board) {
  detail::active = board;
}

}  // namespace board
