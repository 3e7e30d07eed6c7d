// --realtime: the board itself at the chip's pace. A model with no
// registers, run by the bus in time order with the others, that holds the
// board back whenever its virtual time gets ahead of the wall clock, so
// every output (the serial line, a pseudo-terminal, a debugger's view)
// follows wall time, not only standard output. Wall time in which the board
// stood still (a core halted in a debugger) is not made up afterwards.
#pragma once

#include <chrono>
#include <cstdint>

#include "board/clock.h"
#include "board/model.h"

namespace sim {

class RealtimePacer : public board::Model {
 public:
  explicit RealtimePacer(const board::Clock& clock) : clock_(clock) {}

  std::uint32_t read(std::uint32_t) override { return 0; }
  void write(std::uint32_t, std::uint32_t) override {}
  board::Ticks next_event() const override { return next_; }
  void run_until(board::Ticks t) override;

 private:
  const board::Clock& clock_;
  board::Ticks next_ = 0;
  bool started_ = false;  // the first look sets the wall clock's start
  std::chrono::steady_clock::time_point wall_start_;
};

}  // namespace sim
