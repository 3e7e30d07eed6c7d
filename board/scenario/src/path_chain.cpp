#include "board/scenario/path_chain.h"

#include <algorithm>

namespace board::scenario {

PathChain::PathChain(std::shared_ptr<const Path> first) {
  legs_.push_back(Leg{0.0, Position{}, std::move(first)});
}

Position PathChain::at(double seconds) const {
  // The leg in force: the last one that started at or before the time.
  auto leg = legs_.begin();
  for (auto l = legs_.begin(); l != legs_.end(); ++l) {
    if (l->from_s <= seconds) leg = l;
  }
  const Position p = leg->path->at(seconds - leg->from_s);
  return {leg->offset.x_mm + p.x_mm, leg->offset.y_mm + p.y_mm};
}

void PathChain::continue_with(std::shared_ptr<const Path> next, double seconds) {
  seconds = std::max(seconds, legs_.back().from_s);
  const Position here = at(seconds);
  legs_.push_back(Leg{seconds, here, std::move(next)});
}

}  // namespace board::scenario
