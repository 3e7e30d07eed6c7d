// Figures on the line into millimetres. The board prints its count totals
// scaled by 25.4 x 200 / 19200 (= 127/480), and a count is 25.4 / cpi mm of
// surface travel, so one figure is 19200 / (200 x cpi) = 96 / cpi mm: 0.24 mm
// at the sensor's usual 400 counts per inch.
#pragma once

namespace veltor::view {

inline constexpr double kDefaultCountsPerInch = 400.0;

class Units {
 public:
  // `counts_per_inch` must be positive.
  explicit Units(double counts_per_inch = kDefaultCountsPerInch);

  double counts_per_inch() const { return counts_per_inch_; }
  double mm_per_figure() const { return mm_per_figure_; }
  double mm(double figures) const { return figures * mm_per_figure_; }

 private:
  double counts_per_inch_;
  double mm_per_figure_;
};

}  // namespace veltor::view
