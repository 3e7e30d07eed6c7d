// The board the host-compiled firmware's register accesses go to.
#pragma once

#include "board/board.h"

namespace board {

void set_active_board(Board* board);
Board& active_board();

}  // namespace board
