// Virtual time. One tick is one cycle of the 72 MHz system clock, the finest
// clock the board runs; slower clocks take a whole number of ticks per cycle
// (rounded up for frequencies that do not divide 72 MHz).
#pragma once

#include <cstdint>
#include <limits>

namespace board {

using Ticks = std::uint64_t;

constexpr Ticks kTicksPerSecond = 72'000'000;
constexpr Ticks kTicksPerMicrosecond = 72;
constexpr Ticks kNever = std::numeric_limits<Ticks>::max();

constexpr Ticks ticks_per_cycle(std::uint32_t hz) {
  return hz == 0 ? kNever : (kTicksPerSecond + hz - 1) / hz;
}

constexpr double to_microseconds(Ticks t) {
  return static_cast<double>(t) / static_cast<double>(kTicksPerMicrosecond);
}

constexpr Ticks from_microseconds(double us) {
  return static_cast<Ticks>(us * static_cast<double>(kTicksPerMicrosecond) + 0.5);
}

constexpr Ticks from_seconds(double s) {
  return static_cast<Ticks>(s * static_cast<double>(kTicksPerSecond) + 0.5);
}

}  // namespace board
