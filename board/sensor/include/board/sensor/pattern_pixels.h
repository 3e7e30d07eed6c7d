// The sensor's built-in test image, used when no pixel source is set: a
// diagonal ramp from 0 at the top-left pixel to 63 at the bottom-right, with
// a faint checkerboard on it so that neighbouring pixels differ.
#pragma once

#include "board/sensor/pixel_source.h"

namespace board {

class PatternPixels : public PixelSource {
 public:
  std::uint8_t pixel(int row, int column, Ticks at) override {
    static_cast<void>(at);
    const int ramp = (row + column) * 63 / (2 * (kSide - 1));
    const int checker = ((row + column) % 2 == 0) ? 0 : 1;
    const int value = ramp - checker < 0 ? 0 : ramp - checker;
    return static_cast<std::uint8_t>(value);
  }
};

}  // namespace board
