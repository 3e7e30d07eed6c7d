#include "realtime_pacer.h"

#include <thread>

namespace sim {

namespace {

// How often the board looks at the wall clock, in virtual time.
constexpr board::Ticks kStep = board::kTicksPerSecond / 1000;
// How far the board may fall behind the wall clock before it stops owing
// the difference (the wait for a client, a halted core).
constexpr auto kMostBehind = std::chrono::milliseconds(50);

std::chrono::nanoseconds wall_of(board::Ticks t) {
  return std::chrono::nanoseconds(t * 1000 / (board::kTicksPerSecond / 1'000'000));
}

}  // namespace

void RealtimePacer::run_until(board::Ticks) {
  // A poll loop may have skipped the clock past this look: the board is
  // where the clock is.
  const board::Ticks now = clock_.now();
  const auto wall = std::chrono::steady_clock::now();
  if (!started_) {
    wall_start_ = wall - wall_of(now);
    started_ = true;
  }
  auto due = wall_start_ + wall_of(now);
  if (wall - due > kMostBehind) {
    wall_start_ += wall - due;
    due = wall;
  }
  std::this_thread::sleep_until(due);
  next_ = now + kStep;
}

}  // namespace sim
