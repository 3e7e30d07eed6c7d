#include "veltor_view/gap_detector.h"

namespace veltor::view {

namespace {

bool within_one_poll(int from, int to) {
  const std::int64_t step = std::int64_t{to} - from;
  return step >= -kMaxFigureStep && step <= kMaxFigureStep;
}

}  // namespace

bool GapDetector::gap_before(const DistanceLine& line) {
  const bool gap = previous_ && !(within_one_poll(previous_->x, line.x) &&
                                  within_one_poll(previous_->y, line.y));
  previous_ = line;
  return gap;
}

}  // namespace veltor::view
