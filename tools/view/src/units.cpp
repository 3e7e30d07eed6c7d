#include "veltor_view/units.h"

namespace veltor::view {

namespace {

// The firmware's scaling of a count total into a printed figure.
constexpr double kFiguresPerCount = 25.4 * 200.0 / 19200.0;
constexpr double kMillimetresPerInch = 25.4;

}  // namespace

Units::Units(double counts_per_inch)
    : counts_per_inch_(counts_per_inch),
      mm_per_figure_(kMillimetresPerInch / counts_per_inch / kFiguresPerCount) {}

}  // namespace veltor::view
