// The board's one virtual clock. Everything that happens on the board is
// timed by it; the run ends (power off) when it reaches the set duration.
#pragma once

#include "board/time.h"

namespace board {

class Clock {
 public:
  Ticks now() const { return now_; }
  void advance(Ticks delta) { now_ += delta; }
  void advance_to(Ticks t) {
    if (t > now_) now_ = t;
  }

  Ticks power_off_at() const { return power_off_at_; }
  void set_power_off_at(Ticks t) { power_off_at_ = t; }
  bool powered_off() const { return now_ >= power_off_at_; }

 private:
  Ticks now_ = 0;
  Ticks power_off_at_ = kNever;
};

}  // namespace board
