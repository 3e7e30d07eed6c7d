// The board the host-compiled firmware's register accesses go to. The
// lookup is inline: every register access of the firmware makes it.
#pragma once

#include "board/board.h"

namespace board {

namespace detail {
extern Board* active;
[[noreturn]] void no_active_board();
}  // namespace detail

void set_active_board(Board* board);

inline Board& active_board() {
  if (detail::active == nullptr) [[unlikely]]
    detail::no_active_board();
  return *detail::active;
}

}  // namespace board
