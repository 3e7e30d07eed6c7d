// The length of the path through a stream of figures, without the
// staircase. Figures are whole steps of 96/cpi mm, so a slanted or curved
// motion prints as a staircase, and summing the steps from line to line
// counts up to 4/pi of the true length (about +14 % on a 30-degree line).
// Instead the path is measured in chords of at least kChord figures, over
// which the rounding of each end is small, plus the part since the last
// chord.
//
// A jump marked as a gap adds nothing. A line after a gap that follows on
// from the last line before it (a cut or joined line, which makes one gap
// out and one back) is measured from there, so the cut line's jump adds
// nothing and the motion across it is kept. Otherwise (a board reset, lines
// lost while it moved) the path starts afresh at the line after the gap,
// and the jump is counted apart, in jumped().
#pragma once

#include <cstdint>

namespace veltor::view {

class PathLength {
 public:
  // Long enough to make the rounding of its ends small (under 1 % bias on
  // a slanted line), short enough to follow a curve (about 1 mm at 400 cpi).
  static constexpr double kChord = 4;

  // The next line's figures (unwrapped: a total's wrap already undone);
  // `gap_before`: lines were lost or cut before it.
  void add(double x, double y, bool gap_before);
  // Figures travelled up to the last line added; never decreases.
  double total() const { return chords_ + open_; }
  // Figures jumped across gaps, counted in no total(); with the jump to the
  // last line when that ends a gap.
  double jumped() const;

 private:
  struct Point {
    double x = 0;
    double y = 0;
  };
  void measure(Point to);

  bool started_ = false;
  Point from_;                   // where the open chord starts
  Point previous_;               // the line added last
  Point before_gap_;             // the last line before the current gaps
  std::uint64_t gap_lines_ = 0;  // lines since before_gap_, while in gaps
  double chords_ = 0;            // the closed chords
  double open_ = 0;              // from the chord's start to the farthest line since
  double jumped_ = 0;
};

}  // namespace veltor::view
