// Finds the places where the board's distance lines do not follow on from
// each other: lines or bytes lost on the way, or a line cut or joined so
// that it still parses (a dropped digit or minus sign).
//
// The board prints its running totals scaled to figures, one line per poll
// at most, and a poll adds one motion burst of at most +-127 counts per axis
// (polls that print nothing report no motion). Below 2^24 a total is exact
// in single precision, so the totals of two lines differ by at most 127;
// beyond it the total is rounded to a multiple of a growing step (2, 4, ...
// 128), and two totals at most 127 apart round to values at most 128 apart.
// The figure is that value x 25.4 x 200 / 19200 (x 127/480), truncated: 128
// counts move it by at most 33.87, so consecutive figures differ by at most
// 34 (reached in both ranges). A larger difference on either axis is a gap.
// A board reset also shows as a gap: the figures really jump. A total
// wrapping at 32 bits (after about two days of motion in one direction) is
// not a gap: the two figures are those printed just inside the two limits,
// one poll's motion apart across the wrap (see board_figures.h), and the
// step is told as a wrap.
#pragma once

#include <cstdint>
#include <optional>

#include "veltor_view/line_parser.h"

namespace veltor::view {

inline constexpr int kMaxFigureStep = 34;

// How a line follows the one before it.
struct LineStep {
  bool gap = false;
  // Per axis: +1 when the total wrapped past its top limit, -1 past the
  // bottom one; the line's figure then stands for itself plus (or minus)
  // kWrapFigures.
  int wrap_x = 0;
  int wrap_y = 0;
  bool wrapped() const { return wrap_x != 0 || wrap_y != 0; }
};

class GapDetector {
 public:
  // Whether a gap lies between the previous line and `line`, or a wrap.
  // The first line follows on from nothing.
  LineStep step(const DistanceLine& line);
  bool gap_before(const DistanceLine& line) { return step(line).gap; }

 private:
  std::optional<DistanceLine> previous_;
};

}  // namespace veltor::view
