#include "board/scenario/surface_pixels.h"

#include <algorithm>
#include <cmath>

namespace board::scenario {

std::uint8_t SurfacePixels::pixel(int row, int column, Ticks at) {
  if (at != cached_at_) {
    cached_ = path_.at(to_seconds(at));
    cached_at_ = at;
  }
  constexpr double kCentre = (kSide - 1) / 2.0;
  const double x = cached_.x_mm + (column - kCentre) * pitch_mm_;
  // Row 0 is the +y edge: a frame reads like a picture of the surface, +y up.
  const double y = cached_.y_mm + (kCentre - row) * pitch_mm_;
  const double level = std::clamp(surface_.brightness(x, y), 0.0, 1.0) * 63.0;
  return static_cast<std::uint8_t>(std::lround(level));
}

}  // namespace board::scenario
