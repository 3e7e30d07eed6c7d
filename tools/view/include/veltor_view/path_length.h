// The length of the path through a stream of figures, without the
// staircase. Figures are whole steps of 96/cpi mm, so a slanted or curved
// motion prints as a staircase, and summing the steps from line to line
// counts up to 4/pi of the true length (about +14 % on a 30-degree line).
// Instead the path is measured in chords of at least kChord figures, over
// which the rounding of each end is small, plus the part since the last
// chord. A line after a gap is not measured from: the next ordinary line is
// measured straight from the last line before the gap, so a cut or joined
// line (which makes one gap out and one back) adds nothing of its jump.
#pragma once

namespace veltor::view {

class PathLength {
 public:
  // Long enough to make the rounding of its ends small (under 1 % bias on
  // a slanted line), short enough to follow a curve (about 1 mm at 400 cpi).
  static constexpr double kChord = 4;

  // The next line's figures; `gap_before`: lines were lost or cut before it.
  void add(int x, int y, bool gap_before);
  // Figures travelled up to the last line added; never decreases.
  double total() const { return chords_ + open_; }

 private:
  bool started_ = false;
  double from_x_ = 0;  // where the open chord starts
  double from_y_ = 0;
  double chords_ = 0;  // the closed chords
  double open_ = 0;    // from the chord's start to the farthest line since
};

}  // namespace veltor::view
