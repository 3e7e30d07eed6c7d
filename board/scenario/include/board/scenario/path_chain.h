// A path that can change mid-run: from a switch time on, the sensor moves
// along the next path from where it is then (every path starts at (0, 0), so
// the new one is offset by the position at the switch).
#pragma once

#include <memory>
#include <vector>

#include "board/scenario/path.h"

namespace board::scenario {

class PathChain : public Path {
 public:
  explicit PathChain(std::shared_ptr<const Path> first);

  Position at(double seconds) const override;

  // From `seconds` on (not before the last switch), follow `next`.
  void continue_with(std::shared_ptr<const Path> next, double seconds);

 private:
  struct Leg {
    double from_s;
    Position offset;
    std::shared_ptr<const Path> path;
  };
  std::vector<Leg> legs_;
};

}  // namespace board::scenario
