// The board's figures and the count totals behind them. The board keeps a
// 32-bit total per axis, wrapping at its limits, and prints it as
//   (int)((double)(float)total * 25.4 * 200 / 19200)
// which only ever grows with the total, so each figure stands for one run
// of totals. Near the limits a float holds multiples of 128: the totals
// from 2^31 - 64 up print 568188381, the one before 568188348; from -2^31
// up to -2^31 + 64 print -568188381, then -568188348. A total that passes
// a limit in one poll (at most 127 counts) therefore prints one of those two
// figures at one end and then one of the two at the other.
#pragma once

#include <cstdint>
#include <optional>

namespace veltor::view {

// A 32-bit total's figure, as the board computes it.
int board_figure(std::int32_t total);

struct TotalRange {
  std::int64_t low;
  std::int64_t high;  // inclusive
};
// The totals that print `figure`; none for a figure the board never prints.
std::optional<TotalRange> totals_of(int figure);

// Figures spanned by the 2^32 counts of one wrap of a total.
inline constexpr double kWrapFigures = 4294967296.0 * 127.0 / 480.0;

// +1 when a total printed as `from` can reach one printed as `to` by one
// poll's motion (1 ... 127 counts) past the top limit, -1 past the bottom
// one, else 0.
int wrap_between(int from, int to);

}  // namespace veltor::view
