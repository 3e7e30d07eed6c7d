// Where the sensor is over the surface, in millimetres, at each time in
// seconds since power-on. Every path starts at (0, 0); +x and +y are the
// sensor's own X and Y axes.
//
//   still                                   no motion
//   line:speed=20,angle=0,length=0          straight at speed mm/s, angle in degrees;
//                                           a length > 0 goes back and forth over it
//   circle:radius=20,period=4               one turn per period s, counter-clockwise
//   figure8:size=40,period=4                a figure of eight size mm wide
//   walk:speed=20,turn=90,step=0.05,seed=N  seeded random walk: the heading changes
//                                           every step s, by turn degrees/sqrt(s) (std. dev.)
//   csv:FILE                                rows of time,x,y (s, mm, mm), linear between
//                                           rows, held before the first and after the last
#pragma once

#include <cstdint>
#include <memory>

#include "board/scenario/description.h"

namespace board::scenario {

struct Position {
  double x_mm = 0;
  double y_mm = 0;
};

class Path {
 public:
  virtual ~Path() = default;
  // Queries usually come in increasing time; any order is answered.
  virtual Position at(double seconds) const = 0;
};

// Builds the path a description names; `seed` is used when the description gives none.
std::unique_ptr<Path> make_path(const Description& description, std::uint64_t seed);

}  // namespace board::scenario
