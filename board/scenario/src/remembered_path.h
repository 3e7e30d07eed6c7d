// A path that remembers its last answer. In a run the sensor's motion, the
// run's observer and its track all ask where the sensor is at the same
// instant (a motion burst's first byte); the path's trigonometry is then
// done once. A path is a pure function of time, so nothing else changes.
#pragma once

#include <memory>

#include "board/scenario/path.h"

namespace board::scenario {

class RememberedPath : public Path {
 public:
  explicit RememberedPath(std::unique_ptr<Path> path) : path_(std::move(path)) {}

  Position at(double seconds) const override {
    if (!known_ || seconds != seconds_) {
      position_ = path_->at(seconds);
      seconds_ = seconds;
      known_ = true;
    }
    return position_;
  }

 private:
  std::unique_ptr<Path> path_;
  mutable bool known_ = false;
  mutable double seconds_ = 0;
  mutable Position position_;
};

}  // namespace board::scenario
