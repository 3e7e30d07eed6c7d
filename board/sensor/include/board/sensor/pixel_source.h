// What the sensor's 30 x 30 image shows: the surface under the sensor.
#pragma once

#include <cstdint>

#include "board/time.h"

namespace board {

class PixelSource {
 public:
  virtual ~PixelSource() = default;
  static constexpr int kSide = 30;
  // The 6-bit value (0 ... 63) of pixel (row, column) of the frame at `at`.
  virtual std::uint8_t pixel(int row, int column, Ticks at) = 0;
};

}  // namespace board
