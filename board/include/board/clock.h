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
  void set_power_off_at(Ticks t) {
    power_off_at_ = t;
    update_wake();
  }
  bool powered_off() const { return now_ >= power_off_at_; }

  // The soonest work of the clock's one bus (an event due, or a look at
  // every model): with power-off, one time an access compares the clock with.
  void set_bus_due_at(Ticks t) {
    bus_due_at_ = t;
    update_wake();
  }
  // True once the bus has work due or the power is off.
  bool wake_due() const { return now_ >= wake_at_; }

 private:
  void update_wake() { wake_at_ = bus_due_at_ < power_off_at_ ? bus_due_at_ : power_off_at_; }

  Ticks now_ = 0;
  Ticks power_off_at_ = kNever;
  Ticks bus_due_at_ = 0;
  Ticks wake_at_ = 0;  // the earlier of the two above
};

}  // namespace board
